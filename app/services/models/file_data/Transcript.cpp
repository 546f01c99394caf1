/*
 * Reads, writes and compares an embedded transcript. The typed lists and the map go through
 * JsonReader and JsonWriter templates, while the summary segments, held by shared pointer, get
 * their own handling in all three functions.
 */
#include "services/models/file_data/Transcript.h"

#include "services/models/JsonReader.h"
#include "services/models/JsonWriter.h"

namespace app::file_data {

Transcript Transcript::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  Transcript t;
  t.text = r.text(QStringLiteral("text"));
  t.segments = r.records<Segment>(QStringLiteral("segments"));
  t.compactSegments = r.optionalRecords<CompactSegment>(QStringLiteral("compact_segments"));
  // The converter wraps each element in a shared pointer. It calls BaseSegment's own fromJson, so
  // a summary written from a derived segment comes back as a plain BaseSegment.
  t.summarySegments = r.optionalList<std::shared_ptr<const BaseSegment>>(
      QStringLiteral("summary_segments"), [](const QJsonValue& v) {
        return std::make_shared<const BaseSegment>(BaseSegment::fromJson(JsonReader::asObject(v)));
      });
  t.language = r.optionalText(QStringLiteral("language"));
  t.programVersion = r.optionalText(QStringLiteral("program_version"));
  t.fileVersion = r.optionalInteger(QStringLiteral("file_version"));
  t.history = r.optionalTextFormList(QStringLiteral("history"));
  t.editRecords = r.optionalRecordMap<SegmentEditRecord>(QStringLiteral("edit_records"));
  return t;
}

QJsonObject Transcript::toJson() const {
  // Stays null when there is no summary list; an empty list writes [].
  QJsonValue summary(QJsonValue::Null);
  if (summarySegments) {
    QJsonArray list;
    // toJson is virtual, so a derived segment writes its extra keys as well. A null pointer writes
    // {}, which keeps the later segments at their positions.
    for (const auto& s : *summarySegments) list.append(s ? s->toJson() : QJsonObject());
    summary = list;
  }
  return {{QStringLiteral("text"), text},
          {QStringLiteral("segments"), JsonWriter::list(segments)},
          {QStringLiteral("compact_segments"), JsonWriter::listOrNull(compactSegments)},
          {QStringLiteral("summary_segments"), summary},
          {QStringLiteral("language"), JsonWriter::orNull(language)},
          {QStringLiteral("program_version"), JsonWriter::orNull(programVersion)},
          {QStringLiteral("file_version"), JsonWriter::orNull(fileVersion)},
          {QStringLiteral("history"), JsonWriter::orNull(history)},
          {QStringLiteral("edit_records"), JsonWriter::mapOrNull(editRecords)}};
}

bool operator==(const Transcript& a, const Transcript& b) {
  // Two reads of the same JSON hold different pointers, so comparing the lists directly would call
  // them unequal.
  const auto sameSummary = [&] {
    if (a.summarySegments.has_value() != b.summarySegments.has_value()) return false;
    // Both sides agree on has_value here, so one unset list means two.
    if (!a.summarySegments) return true;
    if (a.summarySegments->size() != b.summarySegments->size()) return false;
    for (qsizetype i = 0; i < a.summarySegments->size(); ++i) {
      const auto& x = a.summarySegments->at(i);
      const auto& y = b.summarySegments->at(i);
      // The same pointer, or two nulls, match without any writing. The null checks come before
      // toJson, and a null never equals a segment, not even one that writes {}.
      if (x != y && (!x || !y || x->toJson() != y->toJson())) return false;
    }
    return true;
  };
  // Written out by hand, so a new field must be added here or equality will ignore it.
  return a.text == b.text && a.segments == b.segments && a.compactSegments == b.compactSegments && sameSummary() &&
         a.language == b.language && a.programVersion == b.programVersion && a.fileVersion == b.fileVersion &&
         a.history == b.history && a.editRecords == b.editRecords;
}

}  // namespace app::file_data

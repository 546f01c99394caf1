/*
 * Reads the service's transcript into the detail view's record and writes the app's own form of
 * it. Segments and words are read as plain record lists, while the edit records are walked one by
 * one because an entry may be null. When writing, each segment, edit record and word produces its
 * own JSON, and this code only gathers the results.
 */
#include "services/models/Transcript.h"

#include "services/models/JsonReader.h"

#include <QJsonArray>

namespace app {

Transcript Transcript::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  Transcript t;
  t.compactSegments = r.records<CompactSegment>(QStringLiteral("compact_segments"));
  // Without the object the loop is skipped and editRecords stays empty.
  if (const auto raw = r.optionalObject(QStringLiteral("edit_records"))) {
    for (auto it = raw->begin(); it != raw->end(); ++it) {
      const QString key = it.key();
      const QJsonValue v = it.value();
      t.editRecords.append(key, JsonReader::within(QStringLiteral("edit_records"), [&] {
        return JsonReader::within(key, [&] {
          // Null must be caught before asObject. A null under "s1" becomes a record with segmentId
          // "s1", empty id and text, and the current time; any other entry takes its segmentId
          // from its own fields, not from the key.
          return v.isNull() ? SegmentEditRecord::placeholder(key) : SegmentEditRecord::fromJson(JsonReader::asObject(v));
        });
      }));
    }
  }
  t.history = r.list<QString>(QStringLiteral("history"), &JsonReader::asText);
  t.selectedSpeakerIds = r.list<QString>(QStringLiteral("selectedSpeakerIds"), &JsonReader::asText);
  t.selectedSpeakerId = r.optionalText(QStringLiteral("selectedSpeakerId"));
  t.showNotesOnly = r.boolean(QStringLiteral("showNotesOnly"));
  // The fallback equals the field's default in the struct, so an answer without a status matches
  // empty() here. Change both together.
  t.updateStatus = r.text(QStringLiteral("updateStatus"), QStringLiteral("idle"));
  t.words = r.records<Word>(QStringLiteral("words"));
  return t;
}

QJsonObject Transcript::toJson() const {
  // The arrays are built even when there is nothing to put in them, so an empty list is written as
  // an empty array, not as null.
  QJsonArray segments;
  for (const auto& s : compactSegments) segments.append(s.toJson());
  QJsonObject records;
  for (const auto& [key, e] : editRecords) records.insert(key, e.toJson());
  QJsonArray wordList;
  for (const auto& w : words) wordList.append(w.toJson());
  // Of these keys only the selected speaker can be null; the others have a value in every
  // Transcript.
  return QJsonObject{{QStringLiteral("compactSegments"), segments},
                     {QStringLiteral("editRecords"), records},
                     {QStringLiteral("history"), QJsonArray::fromStringList(history)},
                     {QStringLiteral("selectedSpeakerIds"), QJsonArray::fromStringList(selectedSpeakerIds)},
                     {QStringLiteral("selectedSpeakerId"), selectedSpeakerId ? QJsonValue(*selectedSpeakerId) : QJsonValue()},
                     {QStringLiteral("showNotesOnly"), showNotesOnly},
                     {QStringLiteral("updateStatus"), updateStatus},
                     {QStringLiteral("words"), wordList}};
}

}  // namespace app

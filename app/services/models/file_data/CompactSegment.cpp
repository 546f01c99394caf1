/*
 * Adds a speaker and an edit history to what BaseSegment reads and writes, all in one flat object.
 */
#include "services/models/file_data/CompactSegment.h"

#include "services/models/JsonReader.h"
#include "services/models/JsonWriter.h"

namespace app::file_data {

CompactSegment CompactSegment::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  CompactSegment s;
  s.readBase(r);
  s.speaker = r.optionalText(QStringLiteral("speaker"));
  s.history = r.optionalTextFormList(QStringLiteral("history"));
  return s;
}

QJsonObject CompactSegment::toJson() const {
  // The qualified name matters: a plain toJson() is virtual and would call this method again
  // without end.
  QJsonObject out = BaseSegment::toJson();
  out.insert(QStringLiteral("speaker"), JsonWriter::orNull(speaker));
  out.insert(QStringLiteral("history"), JsonWriter::orNull(history));
  return out;
}

}  // namespace app::file_data

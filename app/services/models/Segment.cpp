/*
 * Adds the speaker to what BaseSegment reads and writes, so the common fields are handled there
 * and only one key is handled here.
 */
#include "services/models/Segment.h"

#include "services/models/JsonReader.h"
#include "services/models/JsonWriter.h"

namespace app {

Segment Segment::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  Segment s;
  s.readBase(r);
  s.speaker = r.optionalText(QStringLiteral("speaker"));
  return s;
}

QJsonObject Segment::toJson() const {
  // The qualified name runs the base version; a plain toJson() would call this override again
  // without end.
  QJsonObject out = BaseSegment::toJson();
  out.insert(QStringLiteral("speaker"), JsonWriter::orNull(speaker));
  return out;
}

}  // namespace app

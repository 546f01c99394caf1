/*
 * Converts one edit record to and from JSON. The earlier states pass through as raw objects and
 * are not parsed into segments.
 */
#include "services/models/file_data/SegmentEditRecord.h"

#include "services/models/JsonReader.h"
#include "services/models/JsonWriter.h"

namespace app::file_data {

SegmentEditRecord SegmentEditRecord::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  SegmentEditRecord e;
  e.id = r.text(QStringLiteral("id"));
  e.timestamp = r.integer(QStringLiteral("timestamp"));
  e.editedBy = r.optionalText(QStringLiteral("edited_by"));
  e.action = r.text(QStringLiteral("action"));
  // Elements are taken as whole objects and their keys are not looked at, so fields unknown to
  // this code survive a round trip.
  e.previousState = r.optionalList<QJsonObject>(QStringLiteral("previous_state"), &JsonReader::asObject);
  e.restoredFromVersion = r.optionalText(QStringLiteral("restored_from_version"));
  return e;
}

QJsonObject SegmentEditRecord::toJson() const {
  // Starts as null and is replaced if a list is set: an unset previousState writes null, an empty
  // one writes []. Reading can thus keep the two apart.
  QJsonValue previous(QJsonValue::Null);
  if (previousState) {
    QJsonArray states;
    for (const QJsonObject& s : *previousState) states.append(s);
    previous = states;
  }
  return {{QStringLiteral("id"), id},
          {QStringLiteral("timestamp"), timestamp},
          {QStringLiteral("edited_by"), JsonWriter::orNull(editedBy)},
          {QStringLiteral("action"), action},
          {QStringLiteral("previous_state"), previous},
          {QStringLiteral("restored_from_version"), JsonWriter::orNull(restoredFromVersion)}};
}

}  // namespace app::file_data

/*
 * Converts one transcript segment between the service's JSON and the app's record. Reading turns
 * seconds into whole milliseconds and repairs a reversed time range. The two directions use
 * different keys and units, so the output of toJson is not input for fromJson: the speaker, for
 * one, is read from "speaker" but written as "speakerId".
 */
#include "services/models/CompactSegment.h"

#include "services/models/JsonReader.h"
#include "services/models/TranscriptTime.h"

#include <QDebug>

namespace app {

CompactSegment CompactSegment::fromJson(const QJsonObject& json) {
  static const TranscriptTime::Texts texts{
      QStringLiteral("Warning: %1 is null. Defaulting to 0ms."),
      QStringLiteral("Warning: Unexpected type for %1: %2, value: %3. Defaulting to 0ms.")};
  const JsonReader r(json);
  CompactSegment s;
  s.startTime = TranscriptTime::toMilliseconds(
      TranscriptTime::seconds(json, QStringLiteral("start"), QStringLiteral("startTime"), texts));
  s.endTime = TranscriptTime::toMilliseconds(
      TranscriptTime::seconds(json, QStringLiteral("end"), QStringLiteral("endTime"), texts));
  s.id = r.integer(QStringLiteral("id"));
  s.text = r.text(QStringLiteral("text"));
  s.speakerId = r.optionalText(QStringLiteral("speaker"));
  s.isEdited = r.boolean(QStringLiteral("isEdited"));
  // A reversed range collapses to zero length at its start: 5000 and 4000 become 5000 and 5000.
  // Without this, code computing endTime - startTime would get a negative length.
  if (s.endTime < s.startTime) {
    qDebug().noquote() << QStringLiteral("Warning: endTime (%1) is before startTime (%2) for segment %3. Setting endTime = startTime.")
                              .arg(s.endTime)
                              .arg(s.startTime)
                              .arg(JsonReader::textForm(json.value(QStringLiteral("id"))));
    s.endTime = s.startTime;
  }
  return s;
}

QJsonObject CompactSegment::toJson() const {
  // A missing speaker is written as an explicit null, so the object has the same six keys for
  // every segment.
  return QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("text"), text},
                     {QStringLiteral("startTime"), startTime},
                     {QStringLiteral("endTime"), endTime},
                     {QStringLiteral("speakerId"), speakerId ? QJsonValue(*speakerId) : QJsonValue()},
                     {QStringLiteral("isEdited"), isEdited}};
}

}  // namespace app

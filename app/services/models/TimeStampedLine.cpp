/*
 * Converts a note between JSON and its text and timestamp, with the same two keys in both
 * directions.
 */
#include "services/models/TimeStampedLine.h"

#include "services/models/JsonReader.h"

namespace app {

TimeStampedLine TimeStampedLine::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  return TimeStampedLine{r.text(QStringLiteral("text")), r.integer(QStringLiteral("timestamp"))};
}

QJsonObject TimeStampedLine::toJson() const {
  // Neither method converts the timestamp, so it keeps the unit it had in the JSON.
  return {{QStringLiteral("text"), text}, {QStringLiteral("timestamp"), timestamp}};
}

}  // namespace app

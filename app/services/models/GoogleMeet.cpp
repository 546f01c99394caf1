/*
 * Carries the Meet connection between JSON and the record, with each field optional and written as
 * null when unset.
 */
#include "services/models/GoogleMeet.h"

#include "services/models/JsonReader.h"
#include "services/models/JsonWriter.h"

namespace app {

GoogleMeet GoogleMeet::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  // All five fields have the same type and are filled by position, so the compiler cannot catch a
  // wrong order.
  return GoogleMeet{r.optionalText(QStringLiteral("token")), r.optionalText(QStringLiteral("refreshToken")),
                    r.optionalText(QStringLiteral("channelId")), r.optionalText(QStringLiteral("expirationTime")),
                    r.optionalText(QStringLiteral("fileId"))};
}

// The result holds both tokens in plain text, so the rule against logging covers it too.
QJsonObject GoogleMeet::toJson() const {
  return {{QStringLiteral("token"), JsonWriter::orNull(token)},
          {QStringLiteral("refreshToken"), JsonWriter::orNull(refreshToken)},
          {QStringLiteral("channelId"), JsonWriter::orNull(channelId)},
          {QStringLiteral("expirationTime"), JsonWriter::orNull(expirationTime)},
          {QStringLiteral("fileId"), JsonWriter::orNull(fileId)}};
}

}  // namespace app

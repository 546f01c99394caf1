/*
 * Converts the connection to and from JSON under the same four keys. The expiry is the one
 * optional value, read as a date and written through orNull.
 */
#include "services/models/ZoomIntegration.h"

#include "services/models/JsonReader.h"
#include "services/models/JsonWriter.h"

namespace app {

ZoomIntegration ZoomIntegration::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  return ZoomIntegration{r.text(QStringLiteral("accessToken")), r.text(QStringLiteral("refreshToken")),
                         r.optionalDateTime(QStringLiteral("expiresAt")), r.text(QStringLiteral("zoomUserId"))};
}

QJsonObject ZoomIntegration::toJson() const {
  // Both tokens are written out as they are, so the no-logging rule covers this object too.
  return {{QStringLiteral("accessToken"), accessToken},
          {QStringLiteral("refreshToken"), refreshToken},
          {QStringLiteral("expiresAt"), JsonWriter::orNull(expiresAt)},
          {QStringLiteral("zoomUserId"), zoomUserId}};
}

}  // namespace app

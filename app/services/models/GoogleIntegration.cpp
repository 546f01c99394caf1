/*
 * Splits the Google object into its calendar and Meet sections and joins them again, leaving the
 * inner keys to each section's own type.
 */
#include "services/models/GoogleIntegration.h"

#include "services/models/JsonReader.h"

namespace app {

GoogleIntegration GoogleIntegration::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  return GoogleIntegration{r.record<GoogleCalendar>(QStringLiteral("calendar")),
                           r.record<GoogleMeet>(QStringLiteral("googleMeet"))};
}

QJsonObject GoogleIntegration::toJson() const {
  return {{QStringLiteral("calendar"), calendar.toJson()}, {QStringLiteral("googleMeet"), googleMeet.toJson()}};
}

}  // namespace app

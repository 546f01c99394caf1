/*
 * Reads and writes the calendar connection under the same five keys in both directions.
 */
#include "services/models/GoogleCalendar.h"

#include "services/models/JsonReader.h"

namespace app {

GoogleCalendar GoogleCalendar::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  // Values are matched to fields by position, so the order must follow the struct. Swapping the
  // two person texts would still compile and silently exchange name and email.
  return GoogleCalendar{r.boolean(QStringLiteral("isActive")), r.boolean(QStringLiteral("reconnect")),
                        r.text(QStringLiteral("personName")), r.text(QStringLiteral("personEmail")),
                        r.object(QStringLiteral("upcomingEvent"))};
}

QJsonObject GoogleCalendar::toJson() const {
  return {{QStringLiteral("isActive"), isActive},
          {QStringLiteral("reconnect"), reconnect},
          {QStringLiteral("personName"), personName},
          {QStringLiteral("personEmail"), personEmail},
          {QStringLiteral("upcomingEvent"), upcomingEvent}};
}

}  // namespace app

/*
 * Builds a calendar event from JSON and decides whether a link may be offered for joining. The two
 * are independent: fromJson keeps webLink whatever its text, so a caller has to ask isJoinableLink
 * itself.
 */
#include "services/models/MeetingEvent.h"

#include "services/models/JsonReader.h"

#include <QUrl>

namespace app {
namespace {

QDateTime localDateTime(const JsonReader& r, const QString& key) {
  return r.requiredDateTime(key).toLocal().toQDateTime();
}

}  // namespace

MeetingEvent MeetingEvent::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  MeetingEvent event;
  event.eventId = r.requiredText(QStringLiteral("eventId"));
  event.name = r.requiredText(QStringLiteral("name"));
  event.startDateTime = localDateTime(r, QStringLiteral("startDateTime"));
  event.endDateTime = localDateTime(r, QStringLiteral("endDateTime"));
  event.provider = r.requiredText(QStringLiteral("provider"));
  event.webLink = r.requiredText(QStringLiteral("webLink"));
  return event;
}

bool isJoinableLink(const QString& webLink) {
  const QUrl url(webLink, QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

}  // namespace app

#include "services/models/MeetingEventsResponse.h"

#include "services/models/JsonReader.h"

namespace app {

MeetingEventsResponse MeetingEventsResponse::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  // Not kept, but a value of another type is as malformed as any other.
  r.boolean(QStringLiteral("askToConnectCalendar"));
  MeetingEventsResponse response;
  response.isGoogleCalendarConnected = r.boolean(QStringLiteral("isGoogleCalendarConnected"));
  response.isMicrosoftCalendarConnected = r.boolean(QStringLiteral("isMicrosoftCalendarConnected"));
  response.isZoomMeetingsConnected = r.boolean(QStringLiteral("isZoomMeetingsConnected"));
  response.events = r.records<MeetingEvent>(QStringLiteral("events"));
  return response;
}

}  // namespace app

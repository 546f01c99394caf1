#pragma once

#include "services/models/MeetingEvent.h"

#include <QJsonObject>
#include <QList>

namespace app {

// The user's focus events with the state of the calendar connections.
struct MeetingEventsResponse {
  bool isGoogleCalendarConnected = false;
  bool isMicrosoftCalendarConnected = false;
  bool isZoomMeetingsConnected = false;
  QList<MeetingEvent> events;  // in the service's order

  bool hasConnectedCalendar() const {
    return isGoogleCalendarConnected || isMicrosoftCalendarConnected || isZoomMeetingsConnected;
  }

  // All or nothing: one malformed flag or event throws a JsonReadError.
  static MeetingEventsResponse fromJson(const QJsonObject& json);

  friend bool operator==(const MeetingEventsResponse&, const MeetingEventsResponse&) = default;
};

}  // namespace app

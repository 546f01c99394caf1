/*
 * Pairs the calendar and Meet connections as one value that is read, written and compared as a
 * whole.
 */
#pragma once

#include "services/models/GoogleCalendar.h"
#include "services/models/GoogleMeet.h"

#include <QJsonObject>

namespace app {

struct GoogleIntegration {
  GoogleCalendar calendar;
  GoogleMeet googleMeet;

  static GoogleIntegration fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  friend bool operator==(const GoogleIntegration&, const GoogleIntegration&) = default;
};

}  // namespace app

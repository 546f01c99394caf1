/*
 * A plain value whose equality covers each field, so a changed event makes two connections differ.
 */
#pragma once

#include <QJsonObject>
#include <QString>

namespace app {

// The user's Google Calendar connection.
struct GoogleCalendar {
  bool isActive = false;
  bool reconnect = false;
  QString personName;
  QString personEmail;
  // Kept as raw JSON and written back without interpretation.
  QJsonObject upcomingEvent;

  static GoogleCalendar fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  friend bool operator==(const GoogleCalendar&, const GoogleCalendar&) = default;
};

}  // namespace app

#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace app {

// One upcoming calendar event that carries a meeting link. Times are local.
struct MeetingEvent {
  QString eventId;
  QString provider;  // passed on unchanged: the runner shows it as the panel's platform
  QString name;
  QDateTime startDateTime;
  QDateTime endDateTime;
  QString webLink;

  // Every key is required and of its JSON type; date-times with a zone are
  // moved to local time, those without one are read as local. Throws a
  // JsonReadError otherwise.
  static MeetingEvent fromJson(const QJsonObject& json);

  friend bool operator==(const MeetingEvent&, const MeetingEvent&) = default;
};

// Invitations come from anyone: only https links reach the runner's join button.
bool isJoinableLink(const QString& webLink);

}  // namespace app

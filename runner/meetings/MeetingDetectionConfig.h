#pragma once

#include "platform/windows/ApplicationEnvironment.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace runner {

// What the meeting detector knows: which applications hold meetings and
// what they are called, which are browsers, and which window titles look
// like a meeting. Constants and pure functions; any thread.
struct MeetingDetectionConfig {
  // Application id → display name, in table order; several ids share a name.
  static const QList<QPair<QString, QString>>& knownMeetingApps();
  static const QSet<QString>& browserApps();
  // The browser names reported to the app; not used for detection.
  static const QStringList& browserDisplayNames();
  static const QStringList& meetingTitlePatterns();

  // A case-blind substring test against the patterns, no word boundaries.
  static bool isMeetingWindowTitle(const QString& title);
  // An exact look-up; none for an unknown id.
  static std::optional<QString> getAppDisplayName(const QString& applicationId);
  // Every display name of the known applications, duplicates kept, in
  // ascending order of their character codes.
  static QStringList sortedMeetingAppNames();
  // How the desktop names the listed applications and browsers (window
  // classes, desktop-file ids, process names) onto the ids above, so that
  // the tables stay keyed by those ids.
  static const std::vector<platform::windows::ApplicationAlias>& linuxAliases();

  static constexpr const char* meetingDetectedNotification = "MeetingDetectionServiceMeetingDetected";
  static constexpr const char* meetingEndedNotification = "MeetingDetectionServiceMeetingEnded";
};

}  // namespace runner

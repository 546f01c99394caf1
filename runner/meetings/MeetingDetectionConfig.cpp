#include "runner/meetings/MeetingDetectionConfig.h"

#include <algorithm>

namespace runner {

const QList<QPair<QString, QString>>& MeetingDetectionConfig::knownMeetingApps() {
  static const QList<QPair<QString, QString>> apps{
      {"us.zoom.xos", "Zoom"},
      {"us.zoom.videomeetings", "Zoom"},
      {"com.microsoft.teams", "Microsoft Teams"},
      {"com.microsoft.teams2", "Microsoft Teams"},
      {"com.tinyspeck.slackmacgap", "Slack"},
      {"com.hnc.Discord", "Discord"},
      {"com.cisco.webexmeetingsapp", "Webex"},
      {"com.webex.meetingmanager", "Webex"},
      {"com.skype.skype", "Skype"},
      {"com.apple.FaceTime", "FaceTime"},
      {"so.around.around", "Around"},
      {"com.loom.desktop", "Loom"},
      {"com.logmein.gotomeeting", "GoTo Meeting"},
      {"com.webinarjam.desktop", "WebinarJam"},
      {"com.whereby.app", "Whereby"},
      {"fm.riverside.app", "Riverside"},
      {"ai.krisp.krispMac", "Krisp"},
  };
  return apps;
}

const QSet<QString>& MeetingDetectionConfig::browserApps() {
  static const QSet<QString> browsers{
      "com.google.Chrome",       "com.google.Chrome.canary", "com.apple.Safari",    "org.mozilla.firefox",
      "com.microsoft.edgemac",   "com.brave.Browser",        "com.operasoftware.Opera", "com.vivaldi.Vivaldi",
      "org.chromium.Chromium",   "company.thebrowser.Browser",
  };
  return browsers;
}

const QStringList& MeetingDetectionConfig::browserDisplayNames() {
  static const QStringList names{"Google Chrome", "Safari", "Firefox", "Microsoft Edge",
                                 "Brave Browser", "Opera",  "Vivaldi", "Arc"};
  return names;
}

const QStringList& MeetingDetectionConfig::meetingTitlePatterns() {
  static const QStringList patterns{
      "Google Meet", "meet.google.com", "Zoom Meeting", "zoom.us",   "Microsoft Teams", "teams.microsoft.com",
      "teams.live.com", "Webex",     "webex.com",      "Whereby",   "whereby.com",     "Around",
      "Riverside",   "riverside.fm", "Loom",           "loom.com",  "Video Call",      "Meeting",
      "meet",
  };
  return patterns;
}

bool MeetingDetectionConfig::isMeetingWindowTitle(const QString& title) {
  const QString lowered = title.toLower();
  return std::any_of(meetingTitlePatterns().cbegin(), meetingTitlePatterns().cend(),
                     [&](const QString& pattern) { return lowered.contains(pattern.toLower()); });
}

std::optional<QString> MeetingDetectionConfig::getAppDisplayName(const QString& applicationId) {
  for (const auto& [id, name] : knownMeetingApps()) {
    if (id == applicationId) return name;
  }
  return std::nullopt;
}

QStringList MeetingDetectionConfig::sortedMeetingAppNames() {
  QStringList names;
  for (const auto& app : knownMeetingApps()) names << app.second;
  std::sort(names.begin(), names.end());  // QString's < compares character codes
  return names;
}

}  // namespace runner

/*
 * Holds the fixed tables the meeting detector reads and the small look-ups over them. Each table
 * is a function-local static: it is built at the first call, shared by reference afterwards and
 * not changed again, which is what lets callers on different threads use it. The tables hang
 * together through the application ids: linuxAliases turns desktop names into ids, and
 * knownMeetingApps and browserApps then say what an id stands for. Window titles take a separate
 * path, as a loose substring test that needs no id.
 */
#include "runner/meetings/MeetingDetectionConfig.h"

#include <algorithm>

namespace runner {

// No id repeats, but names do: "com.microsoft.teams" and "com.microsoft.teams2" both give
// "Microsoft Teams". The name, not the id, is what the detection service keeps when the user
// dismisses or turns off an application, so changing a name here orphans choices already stored
// under the old one.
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

// None of these ids appears in knownMeetingApps, so a browser in front never gets a meeting
// application's name; the detection service asks for a meeting window title instead. Keep the two
// tables apart when adding an id.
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
  // The short entries are the widest: "meet" alone already matches "Team Meetup", and "Around" is
  // found in "Turnaround times". A new pattern should be judged by what else contains it.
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
  // Both sides are lowered, so the patterns may be written in their usual case. An empty title
  // matches nothing, because no pattern is empty.
  return std::any_of(meetingTitlePatterns().cbegin(), meetingTitlePatterns().cend(),
                     [&](const QString& pattern) { return lowered.contains(pattern.toLower()); });
}

std::optional<QString> MeetingDetectionConfig::getAppDisplayName(const QString& applicationId) {
  // Ids are compared with regard to case, and the first matching row gives the name.
  for (const auto& [id, name] : knownMeetingApps()) {
    if (id == applicationId) return name;
  }
  return std::nullopt;
}

QStringList MeetingDetectionConfig::sortedMeetingAppNames() {
  QStringList names;
  for (const auto& app : knownMeetingApps()) names << app.second;
  // Equal names end up side by side, for instance "Zoom" twice.
  std::sort(names.begin(), names.end());  // QString's < compares character codes
  return names;
}

// The second column must be an id from knownMeetingApps or browserApps, otherwise the look-ups by
// id find nothing for that application. Several rows may lead to one id: "zoom", "us.zoom.Zoom"
// and "zoom-client" all become "us.zoom.xos".
const std::vector<platform::windows::ApplicationAlias>& MeetingDetectionConfig::linuxAliases() {
  // Keys are compared without regard to case; a process name counts by its
  // first 15 characters, as the kernel keeps them.
  static const std::vector<platform::windows::ApplicationAlias> aliases{
      {"zoom", "us.zoom.xos", "Zoom"},
      {"us.zoom.Zoom", "us.zoom.xos", "Zoom"},
      {"zoom-client", "us.zoom.xos", "Zoom"},
      {"teams", "com.microsoft.teams", "Microsoft Teams"},
      {"Microsoft Teams - Preview", "com.microsoft.teams", "Microsoft Teams"},
      {"teams-for-linux", "com.microsoft.teams2", "Microsoft Teams"},
      {"com.github.IsmaelMartinez.teams_for_linux", "com.microsoft.teams2", "Microsoft Teams"},
      {"slack", "com.tinyspeck.slackmacgap", "Slack"},
      {"com.slack.Slack", "com.tinyspeck.slackmacgap", "Slack"},
      {"discord", "com.hnc.Discord", "Discord"},
      {"com.discordapp.Discord", "com.hnc.Discord", "Discord"},
      {"webex", "com.cisco.webexmeetingsapp", "Webex"},
      {"CiscoCollabHost", "com.cisco.webexmeetingsapp", "Webex"},
      {"skype", "com.skype.skype", "Skype"},
      {"skypeforlinux", "com.skype.skype", "Skype"},
      {"com.skype.Client", "com.skype.skype", "Skype"},
      {"around", "so.around.around", "Around"},
      {"loom", "com.loom.desktop", "Loom"},
      {"gotomeeting", "com.logmein.gotomeeting", "GoTo Meeting"},
      {"goto", "com.logmein.gotomeeting", "GoTo Meeting"},
      {"webinarjam", "com.webinarjam.desktop", "WebinarJam"},
      {"whereby", "com.whereby.app", "Whereby"},
      {"riverside", "fm.riverside.app", "Riverside"},
      {"krisp", "ai.krisp.krispMac", "Krisp"},
      {"google-chrome", "com.google.Chrome", "Google Chrome"},
      {"chrome", "com.google.Chrome", "Google Chrome"},
      {"com.google.Chrome", "com.google.Chrome", "Google Chrome"},
      {"google-chrome-unstable", "com.google.Chrome.canary", "Google Chrome Canary"},
      {"google-chrome-beta", "com.google.Chrome.canary", "Google Chrome Canary"},
      {"firefox", "org.mozilla.firefox", "Firefox"},
      {"firefox-esr", "org.mozilla.firefox", "Firefox"},
      {"org.mozilla.firefox", "org.mozilla.firefox", "Firefox"},
      {"microsoft-edge", "com.microsoft.edgemac", "Microsoft Edge"},
      {"msedge", "com.microsoft.edgemac", "Microsoft Edge"},
      {"com.microsoft.Edge", "com.microsoft.edgemac", "Microsoft Edge"},
      {"brave-browser", "com.brave.Browser", "Brave Browser"},
      {"brave", "com.brave.Browser", "Brave Browser"},
      {"com.brave.Browser", "com.brave.Browser", "Brave Browser"},
      {"opera", "com.operasoftware.Opera", "Opera"},
      {"com.opera.Opera", "com.operasoftware.Opera", "Opera"},
      {"vivaldi-stable", "com.vivaldi.Vivaldi", "Vivaldi"},
      {"vivaldi-bin", "com.vivaldi.Vivaldi", "Vivaldi"},
      {"com.vivaldi.Vivaldi", "com.vivaldi.Vivaldi", "Vivaldi"},
      {"chromium", "org.chromium.Chromium", "Chromium"},
      {"chromium-browser", "org.chromium.Chromium", "Chromium"},
      {"org.chromium.Chromium", "org.chromium.Chromium", "Chromium"},
  };
  return aliases;
}

}  // namespace runner

/*
 * Checks the detector's static tables: which window titles count as meetings, and whether the
 * Linux aliases agree with the application and browser tables they point into. No detector runs
 * here; the tests call the configuration's static functions directly.
 */
#include "runner/meetings/MeetingDetectionConfig.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

using runner::MeetingDetectionConfig;

TEST(MeetingTables, TitlesAreMatchedWithoutRegardToCaseOrWordBoundaries) {
  // A match anywhere in the title is enough, so "Bloomberg" counts because it contains "loom". The
  // last four rows guard the other side: ordinary titles must stay out, and an empty title matches
  // nothing.
  const std::pair<const char*, bool> titles[] = {
      {"Google Meet", true},
      {"Weekly MEETING notes", true},
      {"Bloomberg", true},  // the letters of "Loom"
      {"Meet and greet", true},
      {"teams.microsoft.com | Chat", true},
      {"TEAMS.LIVE.COM", true},
      {"app.whereby.com/room", true},
      {"riverside.fm - studio", true},
      {"A video call with Ana", true},
      {"", false},
      {"Safari", false},
      {"Calendar", false},
      {"Inbox (3) - Mail", false},
  };
  for (const auto& [title, meeting] : titles) {
    EXPECT_EQ(MeetingDetectionConfig::isMeetingWindowTitle(QString::fromUtf8(title)), meeting) << title;
  }
}

TEST(MeetingTables, EveryAliasNamesAListedApplicationOrBrowser) {
  QSet<QString> known;
  for (const auto& [id, name] : MeetingDetectionConfig::knownMeetingApps()) known.insert(id);
  const QSet<QString>& browsers = MeetingDetectionConfig::browserApps();
  QSet<QString> keys;
  QSet<QString> covered;
  for (const auto& alias : MeetingDetectionConfig::linuxAliases()) {
    SCOPED_TRACE(alias.key.toStdString());
    EXPECT_TRUE(known.contains(alias.identifier) || browsers.contains(alias.identifier)) << alias.identifier.toStdString();
    // Only identifiers with a display name are compared. One without a display name may carry
    // whatever name its alias gives it.
    if (const auto name = MeetingDetectionConfig::getAppDisplayName(alias.identifier)) {
      EXPECT_EQ(alias.name, *name) << "an application keeps its table name";
    }
    // Tested before the insert, and in lower case, so two keys that differ only in case count as a
    // duplicate.
    EXPECT_FALSE(keys.contains(alias.key.toLower())) << "one meaning per key";
    keys.insert(alias.key.toLower());
    covered.insert(alias.identifier);
  }
  // Everything that ships for this desktop can be found.
  for (const char* id : {"us.zoom.xos", "com.microsoft.teams", "com.tinyspeck.slackmacgap", "com.hnc.Discord",
                         "com.skype.skype", "com.google.Chrome", "org.mozilla.firefox", "com.microsoft.edgemac",
                         "com.brave.Browser", "com.operasoftware.Opera", "com.vivaldi.Vivaldi",
                         "org.chromium.Chromium"}) {
    // The loop above goes from alias to table; this goes the other way. An identifier can stand in
    // the tables and still have no alias leading to it, which only this check would notice.
    EXPECT_TRUE(covered.contains(QString::fromLatin1(id))) << id;
  }
}

}  // namespace

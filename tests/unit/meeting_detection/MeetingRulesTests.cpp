/*
 * Checks when the detector evaluates, whether an evaluation leads to a panel, and how long a
 * dismissal holds. Each rule sets up applications and devices on a fresh rig, starts monitoring,
 * moves the microphone or the clock, and then reads the log, the panels and the events sent to the
 * app. The expected counts rest on four delays counted in virtual time: 3 s of debounce after the
 * microphone becomes active, a poll every 3 s, 2 s after a device change, and 12 s for an
 * application that stays frontmost. Changing one of them shifts the counts in several rules.
 */
#include "MeetingRig.h"

#include "runner/meetings/MeetingDetectionConfig.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using meetingtest::chromeApp;
using meetingtest::editorApp;
using meetingtest::MeetingRig;
using meetingtest::zoomApp;

using meetingtest::Rule;
using meetingtest::runRules;

TEST(MeetingRules, TriggersEvaluationsAndOffers) {
  runRules({
      {"active, idle and active within 3 s: one evaluation, one meetingEnded",
       [](MeetingRig& r) {
         r.applications.running = {zoomApp()};
         r.applications.frontmost = zoomApp();
         r.service->startMonitoring();
         // The microphone goes on at 0 s, off at 1 s and on again at 2 s. The debounce counts from
         // the last change, so nothing may happen at 3 s or at 4.9 s, and the evaluation falls at
         // exactly 5 s.
         r.mic(true);
         r.advance(1s);
         r.mic(false);
         r.advance(1s);
         r.mic(true);
         r.advance(2900ms);
         EXPECT_EQ(r.evaluations("microphone_active"), 0) << "the debounce restarted";
         r.advance(100ms);
         EXPECT_EQ(r.evaluations("microphone_active"), 1);
         // meetingEnded comes from the microphone going idle at 1 s, so it precedes the detection
         // at 5 s.
         EXPECT_EQ(r.events(), QStringList({"meetingEnded", "meetingDetected"}));
         ASSERT_EQ(r.heard.size(), 2u);
         // The whole map is compared, so an added or missing argument fails here as well.
         EXPECT_EQ(r.heard[1].arguments,
                   (QVariantMap{{"appName", "Zoom"}, {"isMicrophoneActive", true}, {"reason", "microphone_active"}}));
         EXPECT_EQ(r.shownPanels(), 1);
         EXPECT_EQ(r.panels[0].appName, "Zoom");
       }},
      {"a known app in the background: no panel",
       [](MeetingRig& r) {
         r.applications.running = {zoomApp(), editorApp()};
         r.applications.frontmost = editorApp();
         r.service->startMonitoring();
         r.mic(true);
         r.advance(3s);
         // The evaluation does take place; it is the background check inside it that withholds the
         // panel and the event.
         EXPECT_EQ(r.evaluations("microphone_active"), 1);
         EXPECT_EQ(r.console.count("Mic active but known app (Zoom) is in background - skipping"), 1);
         EXPECT_EQ(r.shownPanels(), 0);
         EXPECT_TRUE(r.heard.empty());
       }},
      {"a browser with the microphone and no meeting title: none, asked again every poll",
       [](MeetingRig& r) {
         r.applications.running = {chromeApp()};
         r.applications.frontmost = chromeApp();
         // Two windows that must not count: a title without a meeting word, and an empty title.
         r.applications.windows = {{"Inbox - Mail", "Google Chrome"}, {"", "Google Chrome"}};
         // In use before monitoring starts, so there is no change to debounce and the evaluations
         // come from the start and the polls: 0 s, 3 s and 6 s make three.
         r.devices.devices[1].running = true;
         r.service->startMonitoring();
         r.advance(6s);
         EXPECT_EQ(r.evaluations("mic_active_browser_frontmost"), 3) << "at start and at two polls";
         EXPECT_EQ(r.console.count("NO meeting window title found"), 3);
         EXPECT_EQ(r.shownPanels(), 0);
       }},
      {"a browser with a meeting title: a panel named after the browser",
       [](MeetingRig& r) {
         r.applications.running = {chromeApp()};
         r.applications.frontmost = chromeApp();
         // Only the second window names a meeting. The panel takes the browser's name, while the
         // service found in the title goes to the log.
         r.applications.windows = {{"Notes", "Gedit"}, {"Standup - meet.google.com", "Google Chrome"}};
         r.service->startMonitoring();
         EXPECT_EQ(r.applications.windowReads, 0) << "no window list without the microphone";
         r.mic(true);
         // The poll and the debounce both fall due at 3 s. The poll's reason is the one sent
         // first, and one panel goes up between them.
         r.advance(3s);
         EXPECT_EQ(r.shownPanels(), 1);
         EXPECT_EQ(r.panels[0].appName, "Google Chrome");
         EXPECT_EQ(r.console.count("Found meeting window - Title: 'Standup - meet.google.com', App: 'Google Chrome', "
                                   "Service: 'Google Meet'"),
                   1);
         ASSERT_FALSE(r.heard.empty());
         EXPECT_EQ(r.heard[0].arguments["appName"], "Google Chrome");
         EXPECT_EQ(r.heard[0].arguments["reason"], "mic_active_browser_frontmost") << "the poll came first";
       }},
      {"a meeting title with line ends and escapes of its own is logged on one line, escaped",
       [](MeetingRig& r) {
         r.applications.running = {chromeApp()};
         r.applications.frontmost = chromeApp();
         // Left as it is, the line feed would let the rest of the title pass for a log entry of
         // its own. The title also carries a carriage return, an escape character and U+2028, and
         // the application name a tab.
         r.applications.windows = {{QStringLiteral("Standup\n🎯 Detection: forged\r\x1b[2J\u2028 - meet.google.com"),
                                    QStringLiteral("Google\tChrome")}};
         r.service->startMonitoring();
         r.mic(true);
         r.advance(3s);
         EXPECT_EQ(r.shownPanels(), 1);
         EXPECT_EQ(r.console.count(
                       "Found meeting window - Title: 'Standup\\u000a🎯 Detection: forged\\u000d\\u001b[2J\\u2028 - "
                       "meet.google.com', App: 'Google\\u0009Chrome', Service: 'Google Meet'"),
                   1);
         // Looks at all captured lines, not just the one above, since the title could reach the
         // log through another message.
         for (const QString& line : r.console.lines()) {
           for (const QChar c : line) EXPECT_FALSE(c.unicode() < 0x20 || c.unicode() == 0x2028) << line.toStdString();
         }
       }},
      {"a known app frontmost without the microphone: frontmost_duration_12s at the fourth poll, then every 12 s",
       [](MeetingRig& r) {
         r.applications.running = {zoomApp()};
         r.applications.frontmost = zoomApp();
         r.service->startMonitoring();
         // Polls at 3, 6 and 9 s find the application frontmost for less than 12 s, so none of
         // them evaluates. The fourth, at 12 s, does.
         r.advance(9s);
         EXPECT_EQ(r.evaluations(), 0);
         r.advance(3s);
         EXPECT_EQ(r.evaluations("frontmost_duration_12s"), 1);
         ASSERT_EQ(r.shownPanels(), 1);
         EXPECT_EQ(r.heard[0].arguments["isMicrophoneActive"], false);
         r.panels[0].callbacks.onDismissPressed();  // the user dismisses: no second panel
         r.settle();
         // Reaches 24 s, the next multiple of 12. The evaluation still happens, and the dismissal
         // is what stops the panel.
         r.advance(12s);
         EXPECT_EQ(r.evaluations("frontmost_duration_12s"), 2);
         EXPECT_EQ(r.console.count("HUD dismissed for 'Zoom', same meeting still active"), 1);
         EXPECT_EQ(r.shownPanels(), 1);
       }},
      {"a device change with a known app running: an evaluation 2 s later",
       [](MeetingRig& r) {
         r.devices.devices[2] = {QStringLiteral("Headset"), true, true};
         r.applications.running = {zoomApp()};
         r.applications.frontmost = zoomApp();
         r.service->startMonitoring();
         r.devices.setDefault(2);
         // Ends 1 ms short of the 2 s delay. The whole rule finishes before the first poll at 3 s,
         // so no poll can add to the result.
         r.advance(1999ms);
         EXPECT_EQ(r.evaluations("device_change_with_meeting_app"), 0);
         r.advance(1ms);
         EXPECT_EQ(r.evaluations("device_change_with_meeting_app"), 1);
         EXPECT_EQ(r.console.count("BT workaround - Device change + Known app frontmost (Zoom)"), 1);
         EXPECT_EQ(r.shownPanels(), 1);
       }},
      {"a device change without a known app: nothing",
       [](MeetingRig& r) {
         r.devices.devices[2] = {QStringLiteral("Headset")};
         r.applications.running = {editorApp()};
         r.service->startMonitoring();
         r.devices.setDefault(2);
         // Long enough to pass both the 2 s delay after a device change and the poll at 3 s.
         r.advance(5s);
         EXPECT_EQ(r.evaluations(), 0);
       }},
      {"a disabled app is never offered",
       [](MeetingRig& r) {
         r.settings.setValue("meetingDetectionDisabledApps", QStringList{"Zoom"});
         r.applications.running = {zoomApp()};
         r.applications.frontmost = zoomApp();
         r.service->startMonitoring();
         r.mic(true);
         r.advance(30s);
         // Only a lower bound: within 30 s the detector evaluates repeatedly and has to refuse
         // each time, not just the first.
         EXPECT_GE(r.console.count("Notifications disabled for 'Zoom', skipping HUD"), 2);
         EXPECT_EQ(r.shownPanels(), 0);
       }},
      {"dictation or recording active: none",
       [](MeetingRig& r) {
         r.applications.running = {zoomApp()};
         r.applications.frontmost = zoomApp();
         r.service->startMonitoring();
         r.service->setDictationActive(true);
         r.mic(true);
         r.advance(3s);
         EXPECT_EQ(r.console.count("Dictation is active, skipping HUD"), 1);
         r.service->setDictationActive(false);
         r.service->setRecordingActive(true);
         // The microphone is still active from the first half, so it must go idle and come back to
         // start a new debounce. Dictation is switched off before that, which leaves recording as
         // the reason for the refusal.
         r.mic(false);
         r.mic(true);
         r.advance(3s);
         EXPECT_EQ(r.console.count("Recording is active, skipping HUD"), 1);
         EXPECT_EQ(r.shownPanels(), 0);
       }},
      {"monitoring started with the microphone in use: no microphone_active evaluation",
       [](MeetingRig& r) {
         r.devices.devices[1].running = true;
         r.applications.running = {zoomApp()};
         r.applications.frontmost = zoomApp();
         r.service->startMonitoring();
         // Covers three polls but stays short of the 12 s after which a frontmost application is
         // evaluated for that reason alone.
         r.advance(9s);
         EXPECT_EQ(r.evaluations(), 0);
       }},
  });
}

TEST(MeetingRules, ADismissalLastsForOneMeeting) {
  // Leaves Zoom dismissed with the microphone still active, 3 s after monitoring started. The
  // rules below count their idle time from that point.
  const auto dismissedWhileActive = [](MeetingRig& r) {
    r.zoomMeetingOffered();
    ASSERT_EQ(r.shownPanels(), 1);
    r.panels[0].callbacks.onDismissPressed();
    r.settle();
    ASSERT_EQ(r.service->dismissedForApp(), "Zoom");
  };
  runRules({
      {"idle 20 s and back: kept",
       [&](MeetingRig& r) {
         dismissedWhileActive(r);
         r.mic(false);
         // Together with the 31 s rule below this brackets the limit: 20 s of idle time keep the
         // dismissal, 31 s end it.
         r.advance(20s);
         r.mic(true);
         r.advance(3s);
         EXPECT_EQ(r.service->dismissedForApp(), "Zoom");
         EXPECT_EQ(r.console.count("Mic reactivated after only 20s, keeping dismiss for 'Zoom' (same session)"), 1);
         EXPECT_EQ(r.shownPanels(), 1);
       }},
      {"idle 31 s and back: cleared, offered again",
       [&](MeetingRig& r) {
         dismissedWhileActive(r);
         r.mic(false);
         r.advance(31s);
         r.mic(true);
         // Checked before the clock moves: the dismissal goes when the microphone comes back, not
         // at the evaluation 3 s later. It must leave the stored settings too.
         EXPECT_EQ(r.service->dismissedForApp(), std::nullopt);
         EXPECT_FALSE(r.settings.contains("meetingDetectionDismissedApp"));
         r.advance(3s);
         EXPECT_EQ(r.shownPanels(), 2);
       }},
      {"idle over 180 s: cleared by the poll",
       [&](MeetingRig& r) {
         dismissedWhileActive(r);
         r.mic(false);
         // Idle began at 3 s, so the poll at 183 s sees exactly 180 s and keeps the dismissal. The
         // poll at 186 s sees 183 s and clears it, without the microphone coming back.
         r.advance(180s);
         EXPECT_EQ(r.service->dismissedForApp(), "Zoom");
         r.advance(3s);
         EXPECT_EQ(r.service->dismissedForApp(), std::nullopt);
         EXPECT_EQ(r.console.count("proactively clearing dismiss for 'Zoom'"), 1);
       }},
      {"the app quits: cleared at the next poll",
       [&](MeetingRig& r) {
         dismissedWhileActive(r);
         // The microphone stays active, so it is the application missing from the running list
         // that ends the dismissal, not idle time.
         r.applications.running = {editorApp()};
         r.applications.frontmost = editorApp();
         r.advance(3s);
         EXPECT_EQ(r.service->dismissedForApp(), std::nullopt);
         EXPECT_EQ(r.console.count("Dismissed app 'Zoom' closed, resetting dismiss state"), 1);
       }},
      {"active the whole time: kept however long",
       [&](MeetingRig& r) {
         dismissedWhileActive(r);
         // An hour is far beyond both idle limits, which shows that they count time without the
         // microphone and not time since the dismissal.
         r.advance(3600s);
         EXPECT_EQ(r.service->dismissedForApp(), "Zoom");
         EXPECT_EQ(r.shownPanels(), 1);
       }},
  });
}

TEST(MeetingRules, MeetingServicesAreNamedFromTitles) {
  // A title can fit more than one entry: "Zoom Meeting" also holds the general word "meeting", yet
  // the named service has to win. "Weekly meeting" names no service and falls back to "Web
  // Meeting". Matching ignores the sense of the words, so "Walk around" gives Around.
  const std::pair<const char*, const char*> titles[] = {
      {"Standup - Google Meet", "Google Meet"},
      {"meet.google.com/abc-defg-hij", "Google Meet"},
      {"Zoom Meeting", "Zoom"},
      {"Chat | Microsoft Teams", "Microsoft Teams"},
      {"teams.live.com", "Microsoft Teams"},
      {"Cisco Webex", "Webex"},
      {"whereby.com/room", "Whereby"},
      {"Riverside studio", "Riverside"},
      {"A Loom video", "Loom"},
      {"Walk around the block meeting", "Around"},
      {"Weekly meeting", "Web Meeting"},
  };
  for (const auto& [title, service] : titles) {
    EXPECT_EQ(runner::MeetingDetectionService::detectMeetingServiceFromTitle(QString::fromUtf8(title)),
              QString::fromUtf8(service))
        << title;
  }
}

}  // namespace

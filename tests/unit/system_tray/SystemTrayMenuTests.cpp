/*
 * Checks the tray menu as text: lastMenu() gives one string for a row, its key followed by its
 * label, with [x] or [ ] between them where the row has a check mark, and "-" for a separator. A
 * test fills in the fixture's fields, such as `events`, `fetchFails` or `flagsOn`, before start()
 * brings up the tray; afterwards it reads `component`, which keeps the menus it was given, or
 * clicks rows on it and watches `requests` and `opened`. The expected labels put the fixture's
 * clock on March 10, shortly after 09:00.
 */
#include "SystemTrayTest.h"

#include <functional>
#include <vector>

namespace traytest {
namespace {

using app::FeatureFlagKey;

// The whole menu in order. It is compared for equality, so a row that is added, moved or renamed
// has to be changed here too. Fast Mode is checked although no mode has been stored.
const QStringList kIdleMenu = {
    "dictation_toggle New Dictation",
    "dictation_history Dictation History",
    "add_new_word Add New Word",
    "hotkey_settings Hotkey Settings",
    "output_language Output Language",
    "-",
    "-",
    "dictation_mode_label Dictation Mode: (off)",
    "mode_fast [x] Fast Mode",
    "mode_best [ ] Best Mode",
    "mode_answer [ ] Answer Mode",
    "-",
    "toggle_sound [ ] Mute Beeping Indicators",
    "-",
    "screen_recording New Screen Recording",
    "audio_recording New Audio Recording",
    "-",
    "no_meetings No upcoming meetings (off)",
    "-",
    "toggle_window Hide Main Window",
    "settings Settings",
    "-",
    "quit Quit Vantrel",
};

TEST_F(SystemTrayTest, TheIdleMenuHasEveryFixedRowAndOneSeparatorAboveTheWindowEntryWithoutFlags) {
  start();
  ASSERT_TRUE(tray->isInitialized());
  // With no flag on, a single separator lies between the meeting row and the window entry. The
  // flag cases below show the switches arriving together with a second one.
  EXPECT_EQ(lastMenu(), kIdleMenu);
  EXPECT_EQ(component->icons, QStringList{app::SystemTray::kIdleIcon});
}

// Each case sets up the tray's world before initialize, then names rows the
// menu must hold and keys it must not.
TEST_F(SystemTrayTest, TheMenuFollowsTheState) {
  struct Case {
    const char* name;
    std::function<void(SystemTrayTest&)> arrange;
    QStringList rows;
    QStringList absentKeys;
  };
  // The three helpers return functions instead of acting at once: the table is built before the
  // loop, while a set-up has to run inside its own round, after the reset.
  const auto lastDictation = [](QString text) {
    return [text](SystemTrayTest& t) {
      // make() creates the tray without starting it, so the callbacks are in place before start()
      // builds the menu. `t.tray` on the next line is that same tray.
      t.make().callbacks().getHasLastDictation = [] { return true; };
      t.tray->callbacks().getLastDictationText = [text] { return text; };
    };
  };
  const auto nextMeetingIs = [](QList<app::MeetingEvent> events) {
    return [events](SystemTrayTest& t) { t.events = events; };
  };
  const auto flags = [](QList<FeatureFlagKey::Kind> on) {
    return [on](SystemTrayTest& t) {
      for (FeatureFlagKey::Kind kind : on) t.flagsOn << int(kind);
    };
  };
  // The meeting limit counts the whole label: "Today 10:00 - " has 14 characters, so 36 more make
  // 50 and stay whole, while 37 make 51 and are cut to 14 + 33 = 47 plus three dots. The paste
  // limit counts only the dictated text: 20 characters stay, and of 21 the first 20 are kept with
  // dots after them.
  const std::vector<Case> cases = {
      {"paste label of 20 characters shows whole", lastDictation("12345678901234567890"),
       {"paste_last Paste Last: 12345678901234567890"}, {}},
      {"paste label of 21 characters is cut to 20 and dots", lastDictation("123456789012345678901"),
       {"paste_last Paste Last: 12345678901234567890..."}, {}},
      {"no last dictation: no paste entry",
       [](SystemTrayTest& t) { t.make().callbacks().getHasLastDictation = [] { return false; }; }, {}, {"paste_last"}},
      {"a last dictation without text pastes nothing visible",
       [](SystemTrayTest& t) { t.make().callbacks().getHasLastDictation = [] { return true; }; },
       {"paste_last Paste Last: "}, {}},
      {"meeting label of exactly 50 characters shows whole",
       nextMeetingIs({meeting(QString(36, 'a'), local(10, 10))}),
       {"next_meeting Today 10:00 - " + QString(36, 'a')}, {"no_meetings", "meeting_error"}},
      {"meeting label of 51 characters is cut to 47 and dots",
       nextMeetingIs({meeting(QString(37, 'a'), local(10, 10))}),
       {"next_meeting Today 10:00 - " + QString(33, 'a') + "..."}, {}},
      {"a meeting at 00:30 tomorrow says Tomorrow", nextMeetingIs({meeting("Standup", local(11, 0, 30))}),
       {"next_meeting Tomorrow 00:30 - Standup"}, {}},
      {"a meeting two days ahead gives its date", nextMeetingIs({meeting("Standup", local(12, 0, 30))}),
       {"next_meeting Mar 12 00:30 - Standup"}, {}},
      {"a started meeting is never next, even when listed first",
       nextMeetingIs({meeting("Running", local(10, 8, 30)), meeting("Later", local(10, 16, 5)),
                      meeting("Sooner", local(10, 11))}),
       {"next_meeting Today 11:00 - Sooner"}, {}},
      {"only started meetings: none upcoming", nextMeetingIs({meeting("Running", local(10, 9))}),
       {"no_meetings No upcoming meetings (off)"}, {"next_meeting"}},
      {"signed out: no upcoming meetings and no error",
       [](SystemTrayTest& t) {
         t.signedIn = false;
         // The event is there to be left out: when signed out, the menu must neither show it nor
         // report an error.
         t.events = {meeting("Hidden", local(10, 10))};
       },
       {"no_meetings No upcoming meetings (off)"}, {"meeting_error", "next_meeting"}},
      {"a failed fetch offers a retry", [](SystemTrayTest& t) { t.fetchFails = true; },
       {"meeting_error Meeting Error - Tap to retry"}, {"no_meetings", "next_meeting"}},
      {"a screen recording: one stop entry in place of both starts",
       [](SystemTrayTest& t) { QCoro::waitFor(t.make().setScreenRecordingMode(true)); },
       {"-", "stop_recording Stop Recording", "-"}, {"screen_recording", "audio_recording"}},
      {"an audio recording: the stop entry too",
       [](SystemTrayTest& t) { QCoro::waitFor(t.make().setAudioRecordingMode(true)); },
       {"stop_recording Stop Recording"}, {"screen_recording", "audio_recording"}},
      {"a running dictation offers to stop it",
       [](SystemTrayTest& t) { QCoro::waitFor(t.make().setDictationMode(true)); },
       {"dictation_toggle Stop Dictation"}, {}},
      {"a hidden window offers to show it", [](SystemTrayTest& t) { t.make().updateWindowVisibility(false); },
       {"toggle_window Show Main Window"}, {}},
      {"the stored mode is the checked one",
       [](SystemTrayTest& t) { t.preferences->setString("dictationMode", "answer"); },
       {"mode_fast [ ] Fast Mode", "mode_best [ ] Best Mode", "mode_answer [x] Answer Mode"}, {}},
      {"an unreadable stored mode counts as fast",
       [](SystemTrayTest& t) { t.preferences->setString("dictationMode", "turbo"); }, {"mode_fast [x] Fast Mode"}, {}},
      {"the stored mute switch is checked",
       [](SystemTrayTest& t) { t.preferences->setBool("soundMuted", true); },
       {"toggle_sound [x] Mute Beeping Indicators"}, {}},
      {"meeting detection flag alone: separator and its switch",
       flags({FeatureFlagKey::featureMeetingDetection}),
       {"no_meetings No upcoming meetings (off)", "-", "meeting_detection [ ] Auto-Detect Meetings", "-",
        "toggle_window Hide Main Window"},
       {"calendar_notifications"}},
      {"reminders flag alone: separator and its switch",
       flags({FeatureFlagKey::featureCalendarEventNotifications}),
       {"no_meetings No upcoming meetings (off)", "-", "calendar_notifications [ ] Calendar Event Reminders", "-"},
       {"meeting_detection"}},
      {"both flags with both switches on",
       [flags](SystemTrayTest& t) {
         // flags() only returns a function, so it is called with `t` on the spot; the flags are
         // then set before make() creates the tray.
         flags({FeatureFlagKey::featureMeetingDetection, FeatureFlagKey::featureCalendarEventNotifications})(t);
         t.make().callbacks().getMeetingDetectionEnabled = [] { return true; };
         t.tray->callbacks().getCalendarNotificationsEnabled = [] { return true; };
         // Runs after both callbacks are set and before start(), so the menu that start() builds
         // already has both switches on.
         QCoro::waitFor(t.tray->syncNotificationStates());
       },
       {"-", "meeting_detection [x] Auto-Detect Meetings", "calendar_notifications [x] Calendar Event Reminders", "-",
        "toggle_window Hide Main Window"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts back the fields that a case may change, or one case would leak into the next. The old
    // tray goes before the preferences it was made with are replaced, and `component` is cleared
    // so that the check after start() proves a new one was made.
    tray.reset();
    component = nullptr;
    preferences = app::Preferences::inMemory();
    signedIn = true;
    events.clear();
    fetchFails = false;
    flagsOn.clear();
    c.arrange(*this);
    // Cases that only fill in fields have no tray yet. Those that called make() must keep theirs,
    // because it holds their callbacks or mode.
    if (!tray) make();
    start();
    ASSERT_NE(component, nullptr);
    const QStringList menu = lastMenu();
    // The rows in order, as one block.
    const QString joined = menu.join('\n');
    // Joined with line breaks, neighbouring rows become one substring: "-", the stop entry and "-"
    // are found only if nothing stands between them.
    EXPECT_TRUE(joined.contains(c.rows.join('\n'))) << joined.toStdString();
    for (const QString& key : c.absentKeys) {
      // The space after the key keeps it from matching a longer key that begins the same way.
      for (const QString& row : menu) EXPECT_FALSE(row.startsWith(key + ' ')) << row.toStdString();
    }
    // Exactly one of the three meeting rows, always.
    int meetingRows = 0;
    // Counted in every case, also in those about other rows, so a change elsewhere in the menu
    // cannot drop or double the meeting row unnoticed.
    for (const QString& row : menu) {
      if (row.startsWith("meeting_error ") || row.startsWith("no_meetings ") || row.startsWith("next_meeting ")) {
        ++meetingRows;
      }
    }
    EXPECT_EQ(meetingRows, 1);
  }
}

TEST_F(SystemTrayTest, AFailedFetchIsRetriedFromItsEntryAndTheMenuThenShowsTheMeeting) {
  fetchFails = true;
  // The meeting exists from the start, so the outcome of the fetch alone decides between the error
  // row and the meeting row.
  events = {meeting("Planning", local(10, 14, 15))};
  start();
  ASSERT_EQ(component->item("meeting_error").label, "Meeting Error - Tap to retry");
  // Fixes the starting count, so that the 2 below means exactly one more request.
  ASSERT_EQ(requests, 1);

  fetchFails = false;
  component->click("meeting_error");
  // Lets the retry and the rebuild that follows it finish before the requests are counted.
  testsupport::drainEvents();
  EXPECT_EQ(requests, 2) << "the retry fetches once; the rebuild after it uses that answer";
  EXPECT_EQ(component->item("next_meeting").label, "Today 14:15 - Planning");

  // Opening it: an https link opens; a link of any other kind never does.
  component->click("next_meeting");
  // No link was passed to meeting() above, so the address checked next is the one it fills in by
  // itself.
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0], QUrl("https://meet.example.test/abc-defg"));
}

TEST_F(SystemTrayTest, OnlyAnHttpsMeetingLinkWithAHostIsOpened) {
  // The links fail in different ways: an app's own scheme, http without TLS, a local file, https
  // with nothing between the second and third slash and so no host, a script, and text with no
  // scheme at all.
  for (const char* link : {"zoommtg://zoom.us/join?confno=1", "http://meet.example.test/x", "file:///etc/passwd",
                           "https:///nohost", "javascript:alert(1)", "not a url"}) {
    SCOPED_TRACE(link);
    // Drops the tray of the previous link, so that start() brings up a new one that reads the new
    // event.
    tray.reset();
    opened.clear();
    events = {meeting("Invite", local(10, 10), QString::fromLatin1(link))};
    start();
    component->click("next_meeting");
    EXPECT_TRUE(opened.isEmpty());
  }
}

TEST_F(SystemTrayTest, OpeningTheMenuNeverRebuildsItSoAStartedMeetingStaysUntilAChange) {
  events = {meeting("Soon", local(10, 9, 10))};
  start();
  // Taken before any button event, so a rebuild caused by opening the menu would raise the count.
  const int built = component->menus.size();
  // The meeting at 09:10 begins within these 15 minutes. A rebuilt menu would pass over it as
  // started, so the unchanged label at the end shows that the old menu is still in use.
  clock.advance(15min);
  component->onButton(app::TrayComponent::ButtonEvent::primaryDown);
  component->onButton(app::TrayComponent::ButtonEvent::secondaryDown);
  component->onButton(app::TrayComponent::ButtonEvent::primaryUp);
  component->onButton(app::TrayComponent::ButtonEvent::secondaryUp);
  EXPECT_EQ(component->popups, 2) << "both button-downs pop the menu up, the ups do nothing";
  EXPECT_EQ(component->menus.size(), built);
  EXPECT_EQ(component->item("next_meeting").label, "Today 09:10 - Soon");
}

}  // namespace
}  // namespace traytest

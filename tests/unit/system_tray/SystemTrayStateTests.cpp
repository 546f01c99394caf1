/*
 * Drives the tray through the fixture's fakes and checks what reaches the component: icons, menus,
 * and the order of destroy and exit. A test calls start() at once, or calls make(), prepares
 * callbacks or flags, and then start(), which keeps the tray already made. State pushes mostly go
 * through run(), which waits for the task and drains the event loop; clicks enter by the
 * component's handler. Delays pass on the virtual clock, so a test must advance it to let a
 * sleeping fetch or callback go on.
 */
#include "SystemTrayTest.h"

#include "features/desktop_integration/SystemTrayService.h"

#include <QRegularExpression>

namespace traytest {
namespace {

using app::SystemTray;

// Counts are taken relative to `built`, since starting sets a menu of its own; the second push
// must leave the component untouched.
TEST_F(SystemTrayTest, PushedStatesRebuildOnlyOnAChangeAndTheIconIsBusyWhileAnyRuns) {
  start();
  const int built = component->menus.size();
  run(tray->setScreenRecordingMode(true));
  run(tray->setScreenRecordingMode(true));
  EXPECT_EQ(component->menus.size(), built + 1) << "the same value twice rebuilds once";
  EXPECT_EQ(component->icons.last(), SystemTray::kBusyIcon);

  // The steps share one tray, so each starts from the flags left by the one before. The screen
  // recording pushed above is still on, which is why ending the dictation leaves the icon busy.
  struct Step {
    const char* name;
    std::function<QCoro::Task<>(SystemTray&)> push;
    QString icon;
  };
  const std::vector<Step> steps = {
      {"a dictation beside the recording", [](SystemTray& t) { return t.setDictationMode(true); }, SystemTray::kBusyIcon},
      {"the dictation ends, the recording runs", [](SystemTray& t) { return t.setDictationMode(false); },
       SystemTray::kBusyIcon},
      {"the recording ends too", [](SystemTray& t) { return t.setScreenRecordingMode(false); }, SystemTray::kIdleIcon},
      {"an audio recording", [](SystemTray& t) { return t.setAudioRecordingMode(true); }, SystemTray::kBusyIcon},
      {"it ends", [](SystemTray& t) { return t.setAudioRecordingMode(false); }, SystemTray::kIdleIcon},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    run(step.push(*tray));
    EXPECT_EQ(component->icons.last(), step.icon);
    EXPECT_EQ(tray->iconResource(), step.icon);
  }
}

// make() doesn't initialise the tray, so `component` is still null during these pushes and the
// checks before start() have to use the fixture's counters.
TEST_F(SystemTrayTest, BeforeTheTrayIsUpPushesOnlyStoreTheFlags) {
  make();
  run(tray->setDictationMode(true));
  run(tray->setAudioRecordingMode(true));
  tray->updateWindowVisibility(false);
  run(tray->refreshContextMenu());
  EXPECT_EQ(componentsMade, 0);
  EXPECT_EQ(requests, 0);
  // start() keeps the tray from make(), so the stored flags choose its first icon. The exact
  // one-element list proves that no idle icon came before the busy one.
  start();
  EXPECT_EQ(component->icons, QStringList{SystemTray::kBusyIcon});
  EXPECT_EQ(component->item("dictation_toggle").label, "Stop Dictation");
  EXPECT_EQ(component->item("toggle_window").label, "Show Main Window");
}

// With noTray the factory returns null, and `component` stays null throughout, so everything here
// is asked of the tray itself.
TEST_F(SystemTrayTest, WithoutATrayOnTheDesktopTheAppRunsOnAndSettingsStillRead) {
  noTray = true;
  preferences->setString("dictationMode", "best");
  start();
  EXPECT_FALSE(tray->isInitialized());
  EXPECT_FALSE(tray->hasTray());
  run(tray->setScreenRecordingMode(true));
  EXPECT_TRUE(tray->screenRecordingActive());
  EXPECT_EQ(tray->dictationMode(), "best");
  EXPECT_FALSE(tray->soundMuted());
}

TEST_F(SystemTrayTest, ASecondInitializeAndAFailedOneLeaveOneTray) {
  start();
  const int built = component->menus.size();
  start();
  EXPECT_EQ(componentsMade, 1);
  EXPECT_EQ(component->menus.size(), built);

  // The fixture doesn't own `component`; the tray received it by unique_ptr. After this reset the
  // pointer must not be used until the new factory has set it.
  tray.reset();
  make();
  // The replacement has to be in place before start(), because initialising is what calls the
  // factory. The other fakes stay the fixture's.
  tray->setDependencies([this] {
    auto d = dependencies();
    d.makeComponent = [this]() -> std::unique_ptr<app::TrayComponent> {
      auto made = std::make_unique<FakeTrayComponent>();
      made->failMenu = true;
      component = made.get();
      return made;
    };
    return d;
  }());
  start();
  EXPECT_FALSE(tray->isInitialized()) << "a menu the component refuses leaves the tray down";
  // A tray that failed to start still stores the flag. The check asks the tray, since the refused
  // component may be gone.
  run(tray->setDictationMode(true));
  EXPECT_TRUE(tray->dictationActive());
}

TEST_F(SystemTrayTest, AModePickedTwiceIsWrittenOnceAndTheMuteSwitchIsStored) {
  start();
  const int built = component->menus.size();
  component->click("mode_best");
  testsupport::drainEvents();
  EXPECT_EQ(preferences->getString("dictationMode"), "best");
  EXPECT_EQ(tray->dictationMode(), "best");
  // The pattern keeps rows whose key begins with mode_, so the whole group is compared and a
  // second checked mode would fail.
  EXPECT_EQ(describe(component->menus.last()).filter(QRegularExpression("^mode_")),
            QStringList({"mode_fast [ ] Fast Mode", "mode_best [x] Best Mode", "mode_answer [ ] Answer Mode"}));
  EXPECT_EQ(component->menus.size(), built + 1);

  // Removing the value behind the tray's back makes a repeated write visible: the tray still holds
  // "best", so the key stays absent unless the click writes it again.
  preferences->remove("dictationMode");
  component->click("mode_best");
  testsupport::drainEvents();
  EXPECT_FALSE(preferences->containsKey("dictationMode")) << "the same mode again writes nothing";
  EXPECT_EQ(component->menus.size(), built + 1) << "and leaves the menu as it is";

  component->click("toggle_sound");
  testsupport::drainEvents();
  EXPECT_EQ(preferences->getBool("soundMuted"), true);
  EXPECT_TRUE(tray->soundMuted());
  EXPECT_TRUE(component->item("toggle_sound").checked);
  component->click("toggle_sound");
  testsupport::drainEvents();
  EXPECT_EQ(preferences->getBool("soundMuted"), false);
}

TEST_F(SystemTrayTest, TheWindowEntryAsksTheRunnerAndAFailedCallKeepsItsLabel) {
  start();
  component->click("toggle_window");
  testsupport::drainEvents();
  EXPECT_EQ(runnerCalls, QStringList{"hideWindow"});
  EXPECT_FALSE(tray->windowVisible());
  EXPECT_EQ(component->item("toggle_window").label, "Show Main Window");

  component->click("toggle_window");
  testsupport::drainEvents();
  EXPECT_EQ(runnerCalls, QStringList({"hideWindow", "showWindow"}));
  EXPECT_EQ(component->item("toggle_window").label, "Hide Main Window");

  // The fake runner records the method before it answers with an error, so the count reaches 3
  // while flag, menu count and label stay as the second click left them.
  runnerFailing = true;
  const int built = component->menus.size();
  component->click("toggle_window");
  testsupport::drainEvents();
  EXPECT_EQ(runnerCalls.size(), 3);
  EXPECT_TRUE(tray->windowVisible());
  EXPECT_EQ(component->menus.size(), built);
  EXPECT_EQ(component->item("toggle_window").label, "Hide Main Window");

  runnerFailing = false;
  component->click("hotkey_settings");
  testsupport::drainEvents();
  EXPECT_EQ(runnerCalls.last(), "showHotkeySettings");
}

// `c` refers to the tray's own callbacks, so assignments after start() count from the next click.
// The noted callbacks push no state, so the first round of clicks finds an idle tray and gets the
// start variants.
TEST_F(SystemTrayTest, EntriesCallTheirCallbacksByKeyOnly) {
  make();
  QStringList called;
  auto& c = tray->callbacks();
  const auto note = [&called](const char* name) { return [&called, name] { called << name; }; };
  c.onStartDictation = note("startDictation");
  c.onStopDictation = note("stopDictation");
  c.onPasteLastDictation = note("paste");
  c.getHasLastDictation = [] { return true; };
  c.onShowDictationHistory = note("history");
  c.onShowCustomVocabulary = note("vocabulary");
  c.onShowOutputLanguage = note("language");
  c.onShowSettings = note("settings");
  c.onStartScreenRecording = note("startScreen");
  c.onStopScreenRecording = note("stopScreen");
  c.onStartAudioRecording = note("startAudio");
  c.onStopAudioRecording = note("stopAudio");
  start();
  for (const char* key : {"dictation_toggle", "paste_last", "dictation_history", "add_new_word", "output_language",
                          "settings", "screen_recording", "audio_recording"}) {
    component->click(key);
  }
  EXPECT_EQ(called, QStringList({"startDictation", "paste", "history", "vocabulary", "language", "settings",
                                 "startScreen", "startAudio"}));

  // The label and the id play no part: an entry keyed "settings" labelled otherwise opens the settings.
  called.clear();
  app::TrayMenuItem odd;
  odd.id = 999999;
  odd.key = "settings";
  odd.label = "Quit Vantrel";
  component->onItemClick(odd);
  odd.key = "no_such_entry";
  component->onItemClick(odd);
  odd.key = "";
  component->onItemClick(odd);
  EXPECT_EQ(called, QStringList{"settings"});
  EXPECT_TRUE(exitCodes.isEmpty());

  // A screen recording runs: the stop entry stops it; the audio entry's guard
  // refuses a start that races the change.
  called.clear();
  run(tray->setScreenRecordingMode(true));
  run(tray->setDictationMode(true));
  // Four clicks give three notes: stop_recording gives stopScreen, dictation_toggle gives
  // stopDictation, audio_recording is refused, and screen_recording gives stopScreen because its
  // flag is set.
  component->click("stop_recording");
  component->click("dictation_toggle");
  app::TrayMenuItem audio;
  audio.key = "audio_recording";
  component->onItemClick(audio);
  audio.key = "screen_recording";
  component->onItemClick(audio);
  EXPECT_EQ(called, QStringList({"stopScreen", "stopDictation", "stopScreen"}));

  // A callback that throws is caught by its entry.
  c.onShowSettings = [] { throw std::runtime_error("no window"); };
  component->click("settings");
  // A missing callback is skipped; the entry is still listed.
  c.onShowDictationHistory = {};
  component->click("dictation_history");
  EXPECT_EQ(component->item("dictation_history").label, "Dictation History");
}

TEST_F(SystemTrayTest, TheSwitchEntriesWaitForTheirHolderThenRebuild) {
  flagsOn << int(app::FeatureFlagKey::featureMeetingDetection)
          << int(app::FeatureFlagKey::featureCalendarEventNotifications);
  make();
  QList<bool> detection;
  QList<bool> reminders;
  tray->callbacks().onMeetingDetectionChanged = [&](bool on) -> QCoro::Task<> {
    // This sleeps on the fixture's virtual clock, so the callback stays suspended until the test
    // advances 50 ms.
    auto pause = timing::Clock::current().sleep(50ms);
    co_await pause;
    detection << on;
  };
  tray->callbacks().onCalendarNotificationsChanged = [&](bool on) -> QCoro::Task<> {
    reminders << on;
    co_return;
  };
  start();
  const int built = component->menus.size();
  component->click("meeting_detection");
  testsupport::drainEvents();
  EXPECT_EQ(component->menus.size(), built) << "the rebuild waits for the holder";
  clock.advance(50ms);
  testsupport::drainEvents();
  EXPECT_EQ(detection, QList<bool>{true});
  EXPECT_EQ(component->menus.size(), built + 1);
  EXPECT_TRUE(component->item("meeting_detection").checked);
  component->click("calendar_notifications");
  testsupport::drainEvents();
  EXPECT_EQ(reminders, QList<bool>{true});
  EXPECT_TRUE(component->item("calendar_notifications").checked);
}

// The fake journals "destroy" before it throws, so the journal shows both that the attempt was
// made and that the exit followed it.
TEST_F(SystemTrayTest, QuitExitsWithZeroEvenWhenDestroyingTheIconFails) {
  start();
  component->failDestroy = true;
  component->click("quit");
  testsupport::drainEvents();
  EXPECT_EQ(component->journal, QStringList({"destroy", "exit"}));
  EXPECT_EQ(exitCodes, QList<int>{0});
  EXPECT_FALSE(tray->isInitialized());
}

TEST_F(SystemTrayTest, QuitStopsARunningRecordingAndWaitsForItBeforeExiting) {
  make();
  int stops = 0;
  tray->callbacks().onStopScreenRecording = [&] { ++stops; };
  start();
  // The flag, not the callback, tells quit that the recording is over: the callback here just
  // counts, so quit waits until false is pushed below.
  run(tray->setScreenRecordingMode(true));
  component->click("quit");
  testsupport::drainEvents();
  EXPECT_EQ(stops, 1);
  clock.advance(3s);
  EXPECT_TRUE(exitCodes.isEmpty()) << "the recording is still finishing its file";
  run(tray->setScreenRecordingMode(false));
  clock.advance(100ms);
  testsupport::drainEvents();
  EXPECT_EQ(component->journal, QStringList({"destroy", "exit"}));
  EXPECT_EQ(exitCodes, QList<int>{0});

  // A quit clicked again while quitting does nothing more.
  component->click("quit");
  EXPECT_EQ(exitCodes.size(), 1);
}

// Nothing clears the audio flag, so the deadline alone ends the wait. The two steps bracket it: no
// exit after 9.9 s, one exit by 10.1 s.
TEST_F(SystemTrayTest, QuitGivesUpWaitingForAStuckRecordingAfterItsDeadline) {
  start();
  run(tray->setAudioRecordingMode(true));
  component->click("quit");
  clock.advance(9900ms);
  EXPECT_TRUE(exitCodes.isEmpty());
  clock.advance(200ms);
  testsupport::drainEvents();
  EXPECT_EQ(exitCodes, QList<int>{0});
}

// The service owns its own tray, made from the fixture's fakes, while the fixture's `tray` stays
// null. `component` is set all the same, because the factory captures the fixture.
TEST_F(SystemTrayTest, TheServiceReachesItsTray) {
  app::SystemTrayService service(std::make_unique<SystemTray>(dependencies()));
  QCoro::waitFor(service.initialize());
  QCoro::waitFor(service.setDictationMode(true));
  EXPECT_TRUE(service.isDictationModeActive());
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(component->item("dictation_toggle").label, "Stop Dictation");
  EXPECT_EQ(service.dictationMode(), "fast");
  EXPECT_FALSE(service.soundMuted());
}

// --- the next meeting's cache, on virtual time ---

TEST_F(SystemTrayTest, ASuccessfulFetchIsKeptForFiveMinutes) {
  events = {meeting("Review", local(10, 15))};
  start();
  ASSERT_EQ(requests, 1);
  // At 299 s both a refresh and a push are served from the cache; one second more makes 300 s, and
  // at exactly that age it has expired.
  clock.advance(299s);
  run(tray->refreshContextMenu());
  run(tray->setDictationMode(true));
  EXPECT_EQ(requests, 1);
  clock.advance(1s);
  run(tray->refreshContextMenu());
  EXPECT_EQ(requests, 2);
}

// One request at start and one per failing refresh make 3, the first success makes 4, and the last
// refresh uses the cache. That answer holds no events, so an empty list is cached like a full one.
TEST_F(SystemTrayTest, AfterAFailureEveryRebuildAsksUntilOneSucceeds) {
  fetchFails = true;
  start();
  run(tray->refreshContextMenu());
  run(tray->refreshContextMenu());
  EXPECT_EQ(requests, 3);
  fetchFails = false;
  run(tray->refreshContextMenu());
  run(tray->refreshContextMenu());
  EXPECT_EQ(requests, 4);
  EXPECT_EQ(component->item("no_meetings").label, "No upcoming meetings");
}

TEST_F(SystemTrayTest, ClearingTheCacheForcesTheNextBuildToFetch) {
  start();
  run(tray->refreshContextMenu());
  ASSERT_EQ(requests, 1);
  tray->clearMeetingsCache();
  EXPECT_EQ(requests, 1) << "clearing only forgets";
  run(tray->refreshContextMenu());
  EXPECT_EQ(requests, 2);
}

TEST_F(SystemTrayTest, SignedOutAsksAgainAtEveryBuildWithoutARequest) {
  signedIn = false;
  start();
  run(tray->refreshContextMenu());
  // One check comes from the start and one from the refresh; being signed out isn't cached, so a
  // later sign-in shows at the next rebuild.
  EXPECT_EQ(signInChecks, 2);
  EXPECT_EQ(requests, 0);
  signedIn = true;
  events = {meeting("Onboarding", local(10, 9, 45))};
  run(tray->refreshContextMenu());
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(component->item("next_meeting").label, "Today 09:45 - Onboarding");
}

TEST_F(SystemTrayTest, ASlowServiceNeverHoldsAPushAndKeepsOneRequestInFlight) {
  fetchFails = true;
  fetchDelay = 2s;
  make();
  auto starting = tray->initialize();
  clock.advance(2s);
  QCoro::waitFor(std::move(starting));
  ASSERT_TRUE(tray->isInitialized());
  for (int second = 0; second < 10; ++second) {
    const int built = component->menus.size();
    // A QCoro task runs from the call to its first suspension, so the icon must be right before
    // the clock moves. The value alternates, starting with true, so every push is a real change.
    auto push = tray->setScreenRecordingMode(second % 2 == 0);
    EXPECT_EQ(component->icons.last(), second % 2 == 0 ? SystemTray::kBusyIcon : SystemTray::kIdleIcon);
    clock.advance(1s);
    testsupport::drainEvents();
    EXPECT_GT(component->menus.size(), built) << "second " << second;
  }
  // Three seconds outlast a request still out, which takes 2 s. One after another, requests could
  // start at 0, 2, 4 and so on up to 12 s, which gives the limit of 7.
  clock.advance(3s);
  testsupport::drainEvents();
  EXPECT_EQ(maxInFlight, 1);
  EXPECT_LE(requests, 7) << "one request per 2 s at most";
  EXPECT_EQ(inFlight, 0);
}

TEST_F(SystemTrayTest, ACacheClearedDuringAFetchDropsItsAnswer) {
  fetchDelay = 2s;
  events = {meeting("Old", local(10, 10))};
  make();
  auto starting = tray->initialize();
  // The clear falls halfway through the 2 s request. The answer arriving a second later belongs to
  // the time before it, so nextMeeting() must stay empty.
  clock.advance(1s);
  tray->clearMeetingsCache();
  events = {meeting("New", local(10, 11))};
  clock.advance(1s);
  QCoro::waitFor(std::move(starting));
  EXPECT_FALSE(tray->nextMeeting().has_value());
  auto again = tray->refreshContextMenu();
  clock.advance(2s);
  QCoro::waitFor(std::move(again));
  EXPECT_EQ(component->item("next_meeting").label, "Today 11:00 - New");
}

}  // namespace
}  // namespace traytest

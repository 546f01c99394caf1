// The runner's window-control calls as the hot-key service answers them, the
// monitoring start with its one retry, and the hot key driving a dictation.
#include "DictationFixture.h"
#include "LibraryTestKit.h"
#include "RecordingFakes.h"
#include "SessionTestKit.h"
#include "ChannelCall.h"
#include "LogCapture.h"

#include "engine/ChannelNames.h"
#include "features/desktop_integration/SystemTrayService.h"
#include "features/dictation/DictationProvider.h"
#include "features/dictation/DictationService.h"
#include "features/dictation/HotkeyService.h"
#include "widgets/navigation/AppNavigator.h"

#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace dictationtest {
namespace {

using engine::MethodResponse;
using namespace std::chrono_literals;

// Plays the runner's part towards app::HotkeyService: the tests send window-control calls from the
// runner's end of the messenger and read the effects off the log, the tray, the runner's recorded
// calls and the dictation provider. HotkeyRows passes no provider to initialize(), so key events
// there end in a log line. HotkeyDictation puts a real DictationProvider behind the service, with
// scripted microphone and permissions and a recorded clipboard, so that a press and a release run
// through to the paste. The service must be initialized before the first key event, because
// initialize() hands it the page, the provider and the tray it works with.
const QString kWindowControl = QString::fromLatin1(engine::channels::kWindowControl);

struct Answer {
  bool error = false;
  QString code;
};

// The runner is built on the messenger and so is declared after it. A test's own HotkeyService is
// a local, so it is gone before the messenger and the tray it points to.
class HotkeyRows : public ::testing::Test {
 protected:
  std::optional<MethodResponse> call(const QString& method, const QVariant& arguments = {}) {
    return testsupport::callChannel(messenger.runner(), kWindowControl, method, arguments);
  }
  sessiontest::LogCapture log;
  app::SystemTrayService tray;
  engine::BinaryMessenger messenger;
  recordingtest::FakeRecordingRunner runner{messenger};
};

// The rows share one service and run in order, so the checks after the loop see what all of them
// left behind, not only the last.
TEST_F(HotkeyRows, EveryCallIsAnsweredNullUnlessItsArgumentHasTheWrongType) {
  app::HotkeyService hotkeys(messenger.app());
  QWidget page;
  QStringList changes;
  hotkeys.hotkeyChangeListener = [&](const QString& id) { changes << id; };
  // The fourth argument, the dictation provider, is null on purpose: it is what makes the first
  // four rows log "DictationProvider not initialized" and still be answered with success.
  auto init = hotkeys.initialize({nullptr, nullptr, [&]() -> QWidget* { return &page; }, nullptr, &tray});
  struct Case {
    const char* method;
    QVariant argument;
    bool fails;
    const char* logged;  // a warning the call leaves, or ""
  };
  const std::vector<Case> cases = {
      {"onFnKeyPressed", {}, false, "DictationProvider not initialized"},
      {"onFnKeyReleased", {}, false, "DictationProvider not initialized"},
      {"stopDictation", {}, false, "DictationProvider not initialized"},
      {"onHUDClosed", {}, false, "DictationProvider not initialized"},
      {"updateWindowVisibility", {}, false, "Window visibility update received with null value"},
      {"updateWindowVisibility", QStringLiteral("yes"), true, ""},
      {"updateWindowVisibility", false, false, ""},
      {"onHotkeyChanged", 5, true, ""},
      {"onHotkeyChanged", {}, false, ""},
      {"onHotkeyChanged", QStringLiteral("f13"), false, "Hotkey changed to: f13"},
      {"onWindowFocusChanged", QVariantMap{{"appName", "Editor"}}, false, "Unknown method call: onWindowFocusChanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(c.method), c.argument.toString()).toStdString());
    // Several rows expect the same warning; without the clear, a later row would pass on the line
    // an earlier one left.
    log.clear();
    const auto answer = call(QLatin1String(c.method), c.argument);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->isError(), c.fails);
    // A success has to carry an invalid QVariant, the null answer; a value of any kind would fail
    // here.
    if (!c.fails) {
      EXPECT_FALSE(answer->value.isValid());
    }
    if (*c.logged) {
      EXPECT_TRUE(log.has(QLatin1String(c.logged)));
    }
  }
  // Three rows call onHotkeyChanged, but 5 is answered with an error and the null is accepted
  // without reaching the listener, which leaves "f13" as the single change.
  EXPECT_EQ(changes, QStringList{"f13"});
  // Of the three visibility rows only the one with false takes effect. That leaves the tray
  // hidden, so the dock click below has something to change.
  EXPECT_FALSE(tray.isWindowVisible());
  EXPECT_TRUE(call(QStringLiteral("onDockIconClicked"))->isSuccess());
  EXPECT_TRUE(tray.isWindowVisible());
}

// Time is virtual, so the second before the retry is stepped through exactly and costs no real
// waiting.
TEST_F(HotkeyRows, TheMonitoringStartIsRetriedOnceAfterASecond) {
  struct Case {
    const char* name;
    int failures;  // of "startHotkeyMonitoring" before it works
    QStringList calls;
    const char* logged;
  };
  // The accessibility check follows only a first attempt that works: the row that starts on retry
  // expects two start calls and no check after them.
  const std::vector<Case> cases = {
      {"started", 0, {"startHotkeyMonitoring", "checkAccessibilityPermissions"}, "Accessibility permissions verified"},
      {"started on retry", 1, {"startHotkeyMonitoring", "startHotkeyMonitoring"}, "Hotkey monitoring started on retry"},
      {"never started", 5, {"startHotkeyMonitoring", "startHotkeyMonitoring"}, "Please restart the app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sessiontest::VirtualTime time;
    // Each case gets its own messenger and fake runner, so its call list starts empty and no
    // scripted answer carries over from the case before.
    engine::BinaryMessenger own;
    recordingtest::FakeRecordingRunner fake{own};
    int failuresLeft = c.failures;
    fake.answers["checkAccessibilityPermissions"] = MethodResponse::success(true);
    fake.answers["startHotkeyMonitoring"] = MethodResponse::error("MONITOR_FAILED", "no input extension");
    // With no failures to play, the scripted error is removed before the service starts, and the
    // fake's own answer to the call applies.
    if (!failuresLeft) fake.answers.erase("startHotkeyMonitoring");
    app::HotkeyService hotkeys(own.app());
    log.clear();
    auto init = hotkeys.initialize({nullptr, nullptr, []() -> QWidget* { return nullptr; }, nullptr, &tray});
    // Leaves out getMacRecordingStatus, which may turn up among the calls but has no part in the
    // order checked here.
    const auto monitoringCalls = [&] {
      QStringList out;
      for (const QString& m : fake.calls) {
        if (m != QLatin1String("getMacRecordingStatus")) out << m;
      }
      return out;
    };
    testsupport::drainEvents();
    // Runs after the drain, when the first attempt has already had its error. With 1 failure the
    // count drops to 0 and the error is lifted, so the retry works; with 5 it drops to 4 and the
    // error stays, so the retry fails too.
    if (failuresLeft && --failuresLeft == 0) fake.answers.erase("startHotkeyMonitoring");
    EXPECT_EQ(monitoringCalls(), QStringList{"startHotkeyMonitoring"});
    // Just short of 200 ms there is still only the first start call: neither the retry nor, in the
    // case that started at once, the accessibility check has been made.
    time.clock.advance(199ms);
    testsupport::drainEvents();
    EXPECT_EQ(monitoringCalls(), QStringList{"startHotkeyMonitoring"});
    // 199 ms and 801 ms make the full second after which the retry is due.
    time.clock.advance(801ms);
    testsupport::drainEvents();
    // Five more seconds would bring out a third attempt; the case that never starts still expects
    // exactly two.
    time.clock.advance(5s);
    testsupport::drainEvents();
    EXPECT_EQ(monitoringCalls(), c.calls);
    // The initialization finishes in the failing case as well: a runner that cannot watch the keys
    // leaves a logged message, not a task that hangs or raises.
    EXPECT_TRUE(init.isReady());
    EXPECT_TRUE(log.has(QLatin1String(c.logged)));
    EXPECT_TRUE(log.has(QStringLiteral("Hotkey service initialized")));
  }
}

// The hot key against a real holder on the batch road and the fake service.
class HotkeyDictation : public DictationFixture {
 protected:
  // The base fixture goes first because it provides rest, which the service and the provider built
  // here both use.
  void SetUp() override {
    DictationFixture::SetUp();
    cleanup = std::make_unique<app::DictationService>(*rest);
    DictationProvider::Services s = recordingtest::dictationServices(&messenger.app(), &permissions, &microphone);
    s.rest = rest;
    s.dictation = cleanup.get();
    // Pasted text lands in a list instead of the system clipboard, so a test can tell one copy
    // from two and prove that nothing was copied at all.
    s.copyToClipboard = [this](QString text) -> QCoro::Task<> {
      clipboard << text;
      co_return;
    };
    s.temporaryDirectory = dir.path();
    s.reportError = [this](const QString& message) { errors << message; };
    s.tray = &tray;
    dictation = std::make_unique<DictationProvider>(std::move(s));
    navigator = std::make_unique<app::AppNavigator>([] { return new QLabel("home"); },
                                                    [](const QString&, const QVariantMap&) { return nullptr; });
  }
  // The provider uses rest from the base fixture, so it is destroyed before that fixture is torn
  // down.
  void TearDown() override {
    dictation.reset();
    DictationFixture::TearDown();
  }
  using DictationProvider = app::DictationProvider;

  recordingtest::SilentRecordingSounds silence;
  engine::BinaryMessenger messenger;
  recordingtest::FakeRecordingRunner runner{messenger};
  recordingtest::ScriptedPermissions permissions;
  recordingtest::ScriptedDictationRecorder microphone;
  QTemporaryDir dir;
  std::unique_ptr<app::DictationService> cleanup;
  // Declared after the messenger, permissions, microphone and cleanup, whose addresses it is
  // given, so that it is also destroyed before them.
  std::unique_ptr<DictationProvider> dictation;
  std::unique_ptr<app::AppNavigator> navigator;
  QStringList clipboard;
  QStringList errors;
};

// The pushed sheet stands for work in progress: depth 2 is the home page plus the sheet, and both
// the depth and the top route must be the same after the dictation.
TEST_F(HotkeyDictation, PressDictatesReleasePastesAndAnOpenSheetStaysOpen) {
  app::HotkeyService hotkeys(messenger.app());
  navigator->push(QStringLiteral("/sheet"), new QLabel("a sheet with unsaved input"));
  ASSERT_EQ(navigator->depth(), 2);
  auto init = hotkeys.initialize({nullptr, nullptr, [&]() -> QWidget* { return navigator->topPage(); }, dictation.get(), &tray});

  const auto pressed = testsupport::callChannel(messenger.runner(), kWindowControl, QStringLiteral("onFnKeyPressed"));
  ASSERT_TRUE(pressed && pressed->isSuccess());
  // The answer to the press does not mean the microphone is open, so the test waits for listening
  // before it lets the key go.
  ASSERT_TRUE(testsupport::waitUntil([&] { return dictation->isListening(); }));
  EXPECT_TRUE(dictation->autoPaste());

  const auto released = testsupport::callChannel(messenger.runner(), kWindowControl, QStringLiteral("onFnKeyReleased"));
  ASSERT_TRUE(released && released->isSuccess());
  // The release is answered after the whole batch completion.
  EXPECT_EQ(clipboard, QStringList{"Hello from the fake service."});
  EXPECT_EQ(runner.count(QStringLiteral("globalPaste")), 1);
  EXPECT_FALSE(dictation->isDictationModeActive());
  EXPECT_EQ(navigator->depth(), 2);
  EXPECT_EQ(navigator->topRoute(), QStringLiteral("/sheet"));

  // A release with nothing listening stops nothing.
  const auto again = testsupport::callChannel(messenger.runner(), kWindowControl, QStringLiteral("onFnKeyReleased"));
  ASSERT_TRUE(again && again->isSuccess());
  // Counts over both releases: the first stopped the microphone, and the second must not stop it
  // again.
  EXPECT_EQ(microphone.calls.count(QStringLiteral("stop")), 1);
  EXPECT_EQ(navigator->depth(), 2);
}

TEST_F(HotkeyDictation, AReleaseDuringTheStartEndsTheDictationOnceTheMicrophoneIsOpen) {
  app::HotkeyService hotkeys(messenger.app());
  auto init = hotkeys.initialize({nullptr, nullptr, [&]() -> QWidget* { return navigator->topPage(); }, dictation.get(), &tray});
  struct Case {
    const char* name;
    // The first 44 bytes are filler the size of a plain WAV header. At 44.1 kHz, mono, 16 bits, a
    // second takes 88200 bytes, so 4000 bytes are about 45 ms and 90000 just over a second, one on
    // each side of the half-second limit.
    QByteArray recording;  // what the microphone had by the stop
    int transcribed;       // requests to the service
  };
  const std::vector<Case> cases = {
      // A tap: half a second of audio or less is no dictation, and says nothing.
      {"a tap", QByteArray(44, 'h') + QByteArray(4000, 'a'), 0},
      // A slow start under a held key: what it recorded is transcribed.
      {"a slow start", QByteArray(44, 'h') + QByteArray(90000, 'a'), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    microphone.calls.clear();
    microphone.recording = c.recording;
    // The fake service keeps its requests across the cases, so each case is judged by the
    // difference from this count.
    const int before = int(requestsTo(QStringLiteral("POST"), QStringLiteral("/v2/dictations/process-audio")).size());
    // Holding the permission check keeps the dictation in its starting state, so the release is
    // certain to arrive before the microphone is open.
    permissions.holdCheck = true;
    ASSERT_TRUE(testsupport::callChannel(messenger.runner(), kWindowControl, QStringLiteral("onFnKeyPressed"))->isSuccess());
    ASSERT_TRUE(dictation->isStarting());
    // The key comes up while the microphone is still being opened.
    ASSERT_TRUE(testsupport::callChannel(messenger.runner(), kWindowControl, QStringLiteral("onFnKeyReleased"))->isSuccess());
    // Lets the start go on; the release that came in meanwhile has to be remembered and applied
    // once the microphone runs.
    permissions.holdCheck = false;
    ASSERT_TRUE(testsupport::waitUntil([&] { return !dictation->isDictationModeActive() && !dictation->isProcessing(); }, 10000));
    testsupport::drainEvents();
    // The microphone is opened even though the key is already up, and is then stopped rather than
    // cancelled, since what it recorded decides whether there is anything to transcribe.
    EXPECT_EQ(microphone.calls, (QStringList{"start", "stop"})) << "the microphone is closed again";
    EXPECT_FALSE(dictation->isListening());
    EXPECT_EQ(requestsTo(QStringLiteral("POST"), QStringLiteral("/v2/dictations/process-audio")).size() - before, c.transcribed);
    EXPECT_EQ(runner.sequence().last(), QStringLiteral("hideDictationHUD"));
    EXPECT_FALSE(tray.isDictationModeActive());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
  }
}

// Unlike a release, the shortcut cancels the recording: no request, no copy, no paste. It must do
// so both while listening and while the microphone is still opening.
TEST_F(HotkeyDictation, AShortcutWithTheDictationKeyDropsItsRecordingAndLeavesNoPanel) {
  app::HotkeyService hotkeys(messenger.app());
  auto init = hotkeys.initialize({nullptr, nullptr, [&]() -> QWidget* { return navigator->topPage(); }, dictation.get(), &tray});
  for (const bool duringStart : {false, true}) {
    SCOPED_TRACE(duringStart ? "while the microphone opens" : "while listening");
    microphone.calls.clear();
    permissions.holdCheck = duringStart;
    ASSERT_TRUE(testsupport::callChannel(messenger.runner(), kWindowControl, QStringLiteral("onFnKeyPressed"))->isSuccess());
    if (!duringStart) ASSERT_TRUE(testsupport::waitUntil([&] { return dictation->isListening(); }));
    ASSERT_TRUE(testsupport::callChannel(messenger.runner(), kWindowControl, QStringLiteral("onDictationShortcut"))->isSuccess());
    permissions.holdCheck = false;
    ASSERT_TRUE(testsupport::waitUntil([&] { return !dictation->isDictationModeActive() && !dictation->isListening(); }, 10000));
    testsupport::drainEvents();
    // The same two calls are expected in both rounds: a shortcut during the start still lets the
    // microphone open, then cancels it.
    EXPECT_EQ(microphone.calls, (QStringList{"start", "cancel"}));
    EXPECT_FALSE(dictation->isProcessing());
    EXPECT_TRUE(clipboard.isEmpty()) << "what the shortcut copied stays";
    EXPECT_EQ(runner.count(QStringLiteral("globalPaste")), 0);
    EXPECT_EQ(runner.sequence().last(), QStringLiteral("hideDictationHUD"));
    EXPECT_FALSE(tray.isDictationModeActive());
    // The key's release after the shortcut changes nothing.
    ASSERT_TRUE(testsupport::callChannel(messenger.runner(), kWindowControl, QStringLiteral("onFnKeyReleased"))->isSuccess());
    EXPECT_FALSE(dictation->isProcessing());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
  }
  // Looks through all requests of both rounds, and under the whole dictations path, so no other
  // dictation call can slip by.
  for (const QJsonValue& r : service().requests()) {
    EXPECT_FALSE(r[QStringLiteral("path")].toString().startsWith(QStringLiteral("/v2/dictations"))) << "nothing sent";
  }
  // The next dictation pastes as usual.
  ASSERT_TRUE(testsupport::callChannel(messenger.runner(), kWindowControl, QStringLiteral("onFnKeyPressed"))->isSuccess());
  ASSERT_TRUE(testsupport::waitUntil([&] { return dictation->isListening(); }));
  ASSERT_TRUE(testsupport::callChannel(messenger.runner(), kWindowControl, QStringLiteral("onFnKeyReleased"))->isSuccess());
  // The list was empty after both shortcut rounds, so this one entry comes from the last
  // dictation, and nothing dropped earlier is pasted late.
  EXPECT_EQ(clipboard, QStringList{"Hello from the fake service."});
  EXPECT_EQ(runner.count(QStringLiteral("globalPaste")), 1);
}

// "globe" shares its label with "fn", and "none" has no key to name and gives an empty text.
TEST(HotkeyNames, TheHomePanelNamesTheKeysTheRunnerWatchesHere) {
  struct Case {
    const char* id;
    const char* name;
  };
  const std::vector<Case> cases = {{"fn", "Right Ctrl"}, {"leftOption", "Left Alt"}, {"rightOption", "Right Alt"},
                                   {"f13", "F13"},       {"none", ""},             {"globe", "Right Ctrl"}};
  for (const Case& c : cases) {
    EXPECT_EQ(app::HotkeyService::getHotkeyDisplayName(QString::fromLatin1(c.id)), QString::fromUtf8(c.name)) << c.id;
  }
}

// The provider is there and only the page is missing, so the null page alone must keep the
// dictation from starting. The runner still gets a success.
TEST_F(HotkeyDictation, APressWithoutANavigatorOnlyLogs) {
  sessiontest::LogCapture log;
  app::HotkeyService hotkeys(messenger.app());
  auto init = hotkeys.initialize({nullptr, nullptr, []() -> QWidget* { return nullptr; }, dictation.get(), &tray});
  const auto pressed = testsupport::callChannel(messenger.runner(), kWindowControl, QStringLiteral("onFnKeyPressed"));
  ASSERT_TRUE(pressed && pressed->isSuccess());
  // Gives a start that was merely queued the chance to run before the test concludes that there
  // was none.
  testsupport::drainEvents();
  EXPECT_FALSE(dictation->isDictationModeActive());
  EXPECT_TRUE(log.has(QStringLiteral("No navigation context available for dictation")));
}

}  // namespace
}  // namespace dictationtest

/*
 * Drives the runner's channels, main window, launch delegate and app entry together, with fakes
 * for uploads, sessions, notifications, recording and audio devices. A typical channel test wakes
 * the window, which registers the handlers on its engine's messenger, then calls them from the
 * app's end of that messenger and runs events until the reply is in. The wake-up therefore has to
 * come before the call. Console lines are part of the checked behaviour: a capture object swaps
 * the process-wide sink and gathers them in one global list, so two captures must not overlap.
 */
#include "InstantSecureStore.h"
#include "MeetingDetectionFakes.h"
#include "TestWait.h"

#include "platform/capture/PulseConnection.h"
#include "runner/backup/SegmentBackupLocations.h"
#include "runner/channels/MacRecorderEventsChannel.h"
#include "runner/channels/MethodChannelHandler.h"
#include "runner/channels/UpdaterBridge.h"
#include "runner/channels/WindowControlChannel.h"
#include "runner/meetings/CalendarEventNativeService.h"
#include "runner/meetings/MeetingDetectionService.h"
#include "runner/recording/Recorder.h"
#include "runner/shell/AppDelegate.h"
#include "runner/support/MainWindow.h"
#include "runner/shell/RunnerChannels.h"
#include "runner/shell/ServiceStartGate.h"
#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"
#include "runner/upload/MacNativeApiClient.h"
#include "runner/upload/UploadEngine.h"
#include "runner/upload/UploadSessionStore.h"

#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "platform/notifications/UserNotificationCenter.h"
#include "platform/secure_store/SecureStore.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/input/XInputKeyMonitor.h"
#include "platform/input/XTestKeyboard.h"
#include "platform/windows/EwmhActiveWindowSource.h"
#include "runner/hud/DictationHUDPanel.h"
#include "runner/hud/RecordingHUDPanel.h"

#include <QDir>

using engine::MethodCall;
using engine::MethodChannel;
using engine::MethodResponse;
using engine::MethodResult;

namespace {

// The sink used here is a plain function with no state of its own, so its lines go into a global
// list.
QStringList g_lines;
void captureLine(const QString& line) { g_lines.append(line); }

// Owns the console sink for its own lifetime. The constructor empties the shared list, so a
// capture starts with no lines. A second one made meanwhile would wipe the first one's lines, and
// whichever ended first would unhook the sink for both.
class ConsoleCapture {
 public:
  ConsoleCapture() {
    g_lines.clear();
    runner::setConsoleSink(&captureLine);
  }
  ~ConsoleCapture() { runner::setConsoleSink(nullptr); }
  // Returns the live list and not a snapshot: lines written later show up through the same
  // reference.
  const QStringList& lines() const { return g_lines; }
};

// Counts the resume requests, which is how the launch tests see whether the delegate decided to
// resume. The other members do nothing.
struct FakeUploadManager : runner::UploadEngine {
  int resumes = 0;
  void resumeIncompleteSessions() override { ++resumes; }
  double getCurrentProgress(const std::optional<QString>&) const override { return 0; }
  void abortCurrentUpload() override {}
};

struct FakeSessionStorage : runner::UploadSessionStore {
  // Keeps the day limit of each cleanup call, so one comparison with a list checks both how often
  // it ran and with what age.
  QList<int> cleanups;
  void saveSession(const runner::MacNativeUploadSession&) override {}
  QList<runner::MacNativeUploadSession> loadAllSessions() override { return {}; }
  QList<runner::MacNativeUploadSession> getActiveSessions() override { return {}; }
  void deleteSession(const QString&) override {}
  void cleanupOldSessions(int days) override { cleanups.append(days); }
};

struct FakeNotificationCenter : platform::UserNotificationCenter {
  QList<platform::NotificationRequest> added;
  std::optional<QString> failWith;
  // Answers within the call itself, so the caller's result line is already in the console when
  // add() returns. An empty `failWith` means success; a text is passed on as the error.
  void add(const platform::NotificationRequest& r,
           std::function<void(const std::optional<QString>&)> done) override {
    added.append(r);
    done(failWith);
  }
};

using MemorySecureStore = testsupport::InstantSecureStore;

// The settings and the keychain are declared before the client because members are initialised in
// that order and the client is built from both. services() hands out pointers into this object, so
// it has to outlive the delegate that is given them.
struct Fakes {
  runner::RunnerSettings settings;
  MemorySecureStore keychain;
  runner::MacNativeApiClient api{settings, keychain};
  FakeUploadManager uploads;
  FakeSessionStorage storage;
  FakeNotificationCenter notifications;
  runner::AppDelegate::Services services() { return {&api, &uploads, &storage, &notifications}; }
};

// A recorder that is permanently idle: a start fails with audioSetupFailed, a stop gives an empty
// result and no display is found. The coroutines have nothing to await and finish with their first
// co_return.
struct FakeRecorder : runner::Recorder {
  bool isRecording() const override { return false; }
  QCoro::Task<std::optional<runner::RecordingError>> startMacRecording(runner::RecordingStartRequest) override {
    co_return runner::RecordingError{runner::RecordingError::Kind::audioSetupFailed};
  }
  QCoro::Task<runner::StopRecordingOutcome> stopMacRecording() override { co_return runner::StopRecordingResult{}; }
  QVariantMap getMacRecordingStatus() const override { return {}; }
  std::variant<runner::SelectedDisplay, runner::RecordingError> selectScreenCaptureContent() override {
    return runner::RecordingError{runner::RecordingError::Kind::noDisplayFound};
  }
  void setSelectedDisplay(std::optional<runner::SelectedDisplay>) override {}
  std::optional<QString> currentNativeUploadFileId() const override { return std::nullopt; }
  bool isPaused() const override { return false; }
  void setPaused(bool) override {}
};

// Leaves the app library out, so the test itself can play the app through the app end of the
// messenger.
engine::EngineView::Options noApp() {
  engine::EngineView::Options o;
  o.loadApp = false;
  return o;
}

// The window-control channel's keys, keyboard and focus source (idle until asked).
struct WindowInputs {
  platform::input::XInputKeyMonitor keys;
  platform::input::XTestKeyboard keyboard;
  platform::windows::EwmhActiveWindowSource windows;

  // The two panel factories keep a reference to `settings` and build a panel when asked for one,
  // so the settings must outlive whoever holds these services.
  runner::WindowControlServices services(runner::RunnerSettings& settings, runner::MeetingDetectionService& meetings) {
    return {settings, meetings, keys, keyboard, windows, [] { return true; },
            [](const runner::RunnerSettings&) { return runner::HotkeyKeycodes{}; },
            [&settings](runner::RecordingType t) { return std::make_unique<runner::RecordingHUDPanel>(t, settings, nullptr); },
            [&settings] { return std::make_unique<runner::DictationHUDPanel>(settings); }};
  }
};

// A main window whose wake-up registers the runner's channels on fakes.
struct Runner {
  explicit Runner(engine::EngineView::Options options = noApp()) : window(std::move(options)) {}

  // Creates the channels inside the wake-up callback, since that is where the engine is handed
  // over. `channels` is a borrowed pointer: the channels go with the engine, so it must not be
  // used once the window is gone.
  void awake() {
    window.awake([this](engine::EngineView& engine) {
      channels = new runner::RunnerChannels(engine, {window, recorder, meetings, calendar, settings, soundServer, backups,
                                                     fakes.api, fakes.uploads, fakes.storage,
                                                     nullptr, inputs.services(settings, meetings)});
    });
  }

  // The client in here reads the settings inside `fakes`, while the meetings, the calendar and the
  // panels use the separate `settings` member below. A value stored in one is not seen through the
  // other.
  Fakes fakes;
  FakeRecorder recorder;
  runner::RunnerSettings settings;
  meetingtest::FakeAudioDevices audioDevices;
  meetingtest::FakeApplications applications;
  runner::MeetingDetectionService meetings{settings, audioDevices, applications};
  runner::CalendarEventNativeService calendar{settings};
  platform::capture::PulseConnection soundServer{QStringLiteral("spine test")};
  WindowInputs inputs;
  runner::SegmentBackupLocations backups{QDir::tempPath() + "/spine-none", std::nullopt, QDir::tempPath() + "/spine-none"};
  // Declared after the services, so it is destroyed before them. The channels that end with its
  // engine can then still reach the services to take back what they lent.
  runner::MainWindow window;
  runner::RunnerChannels* channels = nullptr;
};

// Sends a call from the app's end and runs events until the reply arrives or 2 seconds have
// passed. No reply gives an empty optional, which callers must check before they look inside. That
// is a different outcome from a reply saying "not implemented".
std::optional<MethodResponse> callRunner(const runner::MainWindow& window, const QString& channel,
                                         const QString& method, const QVariant& args = {}) {
  std::optional<MethodResponse> response;
  MethodChannel(window.engineView()->messenger().app(), channel)
      .invokeMethod(method, args, [&](const MethodResponse& r) { response = r; });
  testsupport::waitUntil([&] { return response.has_value(); }, 2000);
  return response;
}

TEST(RunnerChannels, RegistersEveryChannelInTheTableOrder) {
  ConsoleCapture console;
  Runner r;
  r.awake();
  // The recorder-events channel only sends, so it registers no handler.
  QStringList expected;
  for (const char* name : engine::channels::kRegistrationOrder) {
    if (QLatin1String(name) != QLatin1String(engine::channels::kMacRecorderEvents)) expected.append(name);
  }
  // Compares two lists, so a handler that is missing, extra or out of order fails the test alike.
  EXPECT_EQ(r.window.engineView()->messenger().runner().registeredChannels(), expected);
  ASSERT_NE(r.channels, nullptr);
  EXPECT_EQ(r.channels->recorderEvents().channel().name(), engine::channels::kMacRecorderEvents);
  EXPECT_EQ(r.channels->windowControl().channel().name(), engine::channels::kWindowControl);
  ASSERT_NE(r.meetings.methodChannel.get(), nullptr);
  EXPECT_EQ(r.meetings.methodChannel.get()->name(), engine::channels::kMeetingDetection);
  ASSERT_NE(r.calendar.methodChannel.get(), nullptr);
  EXPECT_EQ(r.calendar.methodChannel.get()->name(), engine::channels::kCalendarEvents);
  // indexOf() gives -1 for a line that was not written. A start of at least 0 proves the first
  // line, and an end greater than the start proves both the second line and their order.
  const int start = console.lines().indexOf("🔧 RunnerChannels: Setting up method channels...");
  const int end = console.lines().indexOf("✅ RunnerChannels: Method channels set up successfully");
  EXPECT_GE(start, 0);
  EXPECT_GT(end, start);
}

// Built by hand instead of with the Runner struct, because there the services and the window end
// together. Here the window has to go first while the services live on.
TEST(RunnerChannels, GoWithTheirEngineAndTakeBackWhatTheyLent) {
  Fakes fakes;
  FakeRecorder recorder;
  WindowInputs inputs;
  runner::RunnerSettings settings;
  meetingtest::FakeAudioDevices audioDevices;
  meetingtest::FakeApplications applications;
  runner::MeetingDetectionService meetings{settings, audioDevices, applications};
  runner::CalendarEventNativeService calendar{settings};
  platform::capture::PulseConnection soundServer{QStringLiteral("spine test")};
  runner::SegmentBackupLocations backups{QDir::tempPath() + "/spine-none", std::nullopt, QDir::tempPath() + "/spine-none"};
  {
    runner::MainWindow window(noApp());
    window.awake([&](engine::EngineView& engine) {
      // The result of `new` is not kept, because the object's lifetime follows the engine.
      new runner::RunnerChannels(engine, {window, recorder, meetings, calendar, settings, soundServer, backups, fakes.api,
                                          fakes.uploads, fakes.storage, nullptr, inputs.services(settings, meetings)});
    });
    // Shows that the channels really were lent; without this the null checks after the scope could
    // pass with nothing ever set.
    ASSERT_NE(meetings.methodChannel.get(), nullptr);
    ASSERT_NE(calendar.methodChannel.get(), nullptr);
  }
  // The services outlive the window: they must not keep its messenger.
  EXPECT_EQ(meetings.methodChannel.get(), nullptr);
  EXPECT_EQ(calendar.methodChannel.get(), nullptr);
}

TEST(RunnerChannels, UnlistedMethodsAndTheSendOnlyChannelAnswerNotImplemented) {
  Runner r;
  r.awake();
  const auto& window = r.window;
  struct Case {
    const char* channel;
    const char* method;
    const char* consoleLine;  // null: the entry writes none
    const char* unimplementedLine = nullptr;  // the channel's own line for an unlisted method
  };
  // The upload service writes a second line of its own for an unlisted method, the next three rows
  // write their entry line alone, and the last four write nothing. The events channel has no
  // handler at all, yet the app gets the same kind of answer.
  const std::vector<Case> cases = {
      {"io.vantrel.app.upload_service", "getX", "📱 Upload service method called: getX", "⚠️ Unimplemented method: getX"},
      {"io.vantrel.app.permissions", "check", "🔒 Permissions method called: check"},
      {"vantrel/window_collection", "list", "🪟 Window collection method called: list"},
      {"io.vantrel.app.native_dictation_audio", "start", "🎤 Native dictation audio method called: start"},
      {"io.vantrel.app.mac_recorder", "startRecording", nullptr},
      {"io.vantrel.app.mac_recorder_events", "recordingEntryUpdate", nullptr},
      {"io.vantrel.app.software_updater", "checkForUpdate", nullptr},
      {"io.vantrel.app/window_control", "startWindowDrag", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    // Made after the wake-up and anew for each row, so neither the setup lines nor those of an
    // earlier row get into the exact comparison below.
    ConsoleCapture console;
    auto response = callRunner(window, c.channel, c.method);
    ASSERT_TRUE(response.has_value());
    EXPECT_TRUE(response->isNotImplemented());
    if (c.consoleLine) {
      QStringList expected{QString::fromUtf8(c.consoleLine)};
      if (c.unimplementedLine) expected.append(QString::fromUtf8(c.unimplementedLine));
      EXPECT_EQ(console.lines(), expected);
    } else {
      EXPECT_TRUE(console.lines().isEmpty()) << console.lines().join("\n").toStdString();
    }
  }
}

// The smallest possible handler, with one method, so that the name matching is tested without the
// real channels.
struct ShowWindowChannel : runner::MethodChannelHandler {
  explicit ShowWindowChannel(const engine::BinaryMessenger::Endpoint& m)
      : MethodChannelHandler(m, "test/show_window") {
    addMethod("showWindow", [](const MethodCall&, const MethodResult& r) { r.success(true); });
  }
};

TEST(MethodChannelHandler, MatchesMethodNamesExactly) {
  engine::BinaryMessenger messenger;
  ShowWindowChannel handler(messenger.runner());
  struct Case {
    const char* method;
    bool implemented;
  };
  // One exact name, then variants that differ in a capital letter, in case throughout or by a
  // trailing space, and an empty name. Each variant must be answered as not implemented and not as
  // an error.
  const std::vector<Case> cases = {
      {"showWindow", true}, {"ShowWindow", false}, {"showwindow", false}, {"showWindow ", false}, {"", false}};
  for (const auto& c : cases) {
    std::optional<MethodResponse> response;
    MethodChannel(messenger.app(), "test/show_window")
        .invokeMethod(c.method, {}, [&](const MethodResponse& r) { response = r; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return response.has_value(); }, 2000)) << c.method;
    EXPECT_EQ(response->isSuccess(), c.implemented) << c.method;
    EXPECT_EQ(response->isNotImplemented(), !c.implemented) << c.method;
  }
}

TEST(MainWindow, KeepsItsFrameThroughTheWakeUp) {
  Runner r;
  r.window.setGeometry(40, 50, 1000, 700);
  // Read back instead of compared with the literal numbers, since the window may adjust what it
  // was asked for. The test is about the wake-up changing nothing.
  const QRect before = r.window.geometry();
  r.awake();
  EXPECT_EQ(r.window.geometry(), before);
}

TEST(MainWindow, ClosingHidesTheWindowAndTheProcessKeepsRunning) {
  Fakes fakes;
  runner::AppDelegate delegate(fakes.services());
  // Constructing the delegate is what turns this off; Qt's default is to quit with the last
  // window. The delegate must therefore exist before the window is closed.
  EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
  Runner r;
  r.awake();
  auto& window = r.window;
  window.showWindow();
  ASSERT_TRUE(window.isVisible());

  window.close();
  // The hide is queued behind the close.
  QCoreApplication::processEvents();
  EXPECT_FALSE(window.isVisible());

  // A quit would end this loop before its own timer does.
  QEventLoop loop;
  QElapsedTimer elapsed;
  elapsed.start();
  QTimer::singleShot(300, &loop, &QEventLoop::quit);
  loop.exec();
  // The limit lies 10 ms under the timer's 300 ms to allow for rounding. A quit caused by the
  // close would end the loop well before that.
  EXPECT_GE(elapsed.elapsed(), 290);

  // Shown again later, as a reopen does.
  EXPECT_TRUE(delegate.applicationShouldHandleReopen(&window, false));
  EXPECT_TRUE(window.isVisible());
}

TEST(AppDelegate, ReopenShowsTheWindowAndTellsTheApp) {
  Fakes fakes;
  runner::AppDelegate delegate(fakes.services());
  Runner r;
  r.awake();
  auto& window = r.window;
  QStringList appHeard;
  // The test plays the app here and notes what the runner sends in order of arrival. Inside the
  // lambda `r` is the reply, not the Runner above.
  MethodChannel(window.engineView()->messenger().app(), "io.vantrel.app/window_control")
      .setMethodCallHandler([&](const MethodCall& call, const MethodResult& r) {
        // A call without arguments turns into empty brackets, as in "onDockIconClicked()".
        appHeard.append(call.method + "(" + call.arguments.toString() + ")");
        r.success();
      });
  // Hidden before (closed by the user), and shown again by the reopen.
  window.hide();
  EXPECT_TRUE(delegate.applicationShouldHandleReopen(&window, false));
  EXPECT_TRUE(window.isVisible());
  // The calls reach the app through the event loop, so they are not there yet when the reopen
  // returns. The visibility update has to come before the click.
  ASSERT_TRUE(testsupport::waitUntil([&] { return appHeard.size() >= 2; }));
  EXPECT_EQ(appHeard, (QStringList{"updateWindowVisibility(true)", "onDockIconClicked()"}));

  ConsoleCapture console;
  // With no window there is nothing to show, but the reopen still counts as handled and leaves a
  // warning.
  EXPECT_TRUE(delegate.applicationShouldHandleReopen(nullptr, false));
  EXPECT_TRUE(console.lines().contains("⚠️ Could not find main window to show"));
}

TEST(AppDelegate, LaunchResumesUploadsOnlyWhenAStoredBaseUrlAndTokenAreHeld) {
  struct Case {
    const char* name;
    std::optional<QString> baseUrl;
    std::optional<QString> token;
    int resumes;
    const char* line;
  };
  // The two values are not judged alike. An empty base URL counts as not configured, as in the
  // fourth row with 0 resumes, while an empty token counts as held, as in the fifth row with 1
  // resume.
  const std::vector<Case> cases = {
      {"no configuration", std::nullopt, std::nullopt, 0,
       "ℹ️ Native API not configured yet - will resume uploads when configured"},
      {"base URL only", QString("http://127.0.0.1:1/v2"), std::nullopt, 0,
       "ℹ️ Native API not configured yet - will resume uploads when configured"},
      {"token only", std::nullopt, QString("t"), 0,
       "ℹ️ Native API not configured yet - will resume uploads when configured"},
      {"empty base URL and token", QString(""), QString("t"), 0,
       "ℹ️ Native API not configured yet - will resume uploads when configured"},
      {"base URL and empty token", QString("http://127.0.0.1:1/v2"), QString(""), 1,
       "🔄 Native API configured - checking for incomplete upload sessions..."},
      {"base URL and token", QString("http://127.0.0.1:1/v2"), QString("t"), 1,
       "🔄 Native API configured - checking for incomplete upload sessions..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stored by an earlier run: the base URL in the settings, the token in the keychain.
    auto fakes = std::make_unique<Fakes>();
    if (c.baseUrl) fakes->settings.setValue(runner::MacNativeApiClient::kBaseUrlSettingsKey, *c.baseUrl);
    if (c.token) fakes->keychain.entries.insert(runner::MacNativeApiClient::kTokenSecureStoreKey, *c.token);
    // A second client, built after the values were stored, takes the place of the one in `fakes`,
    // which was constructed while both stores were still empty.
    runner::MacNativeApiClient api(fakes->settings, fakes->keychain);
    auto services = fakes->services();
    services.apiClient = &api;
    runner::AppDelegate delegate(services);
    ConsoleCapture console;
    // Runs the event loop until the launch coroutine has finished, so the checks below see its end
    // state.
    QCoro::waitFor(delegate.applicationDidFinishLaunching());
    EXPECT_EQ(fakes->uploads.resumes, c.resumes);
    // The cleanup of old sessions does not depend on the configuration: it runs once with 7 days
    // in each row, also where no upload is resumed.
    EXPECT_EQ(fakes->storage.cleanups, QList<int>{7});
    EXPECT_EQ(console.lines(), (QStringList{"🚀 Vantrel did finish launching", QString::fromUtf8(c.line),
                                            "ℹ️ Desktop notifications at launch disabled via config"}));
  }
}

TEST(AppDelegate, LaunchAtTheServicesStartStillResumesAnInterruptedUpload) {
  Fakes fakes;
  fakes.settings.setValue(runner::MacNativeApiClient::kBaseUrlSettingsKey, QString("http://127.0.0.1:1/v2"));
  fakes.keychain.entries.insert(runner::MacNativeApiClient::kTokenSecureStoreKey, QString("t"));
  runner::MacNativeApiClient api(fakes.settings, fakes.keychain);
  auto services = fakes.services();
  services.apiClient = &api;
  runner::AppDelegate delegate(services);
  // As the process entry wires it: the launch step is the gate's start.
  runner::ServiceStartGate gate([&delegate](std::function<void()> done) {
    // The lambda is a coroutine, so it takes the delegate and `done` as parameters and captures
    // nothing. Parameters are kept in the coroutine's frame, whereas captures live in the lambda
    // object, which is gone as soon as this statement ends even if the launch is still waiting.
    [[maybe_unused]] auto launch = [](runner::AppDelegate& launching, std::function<void()> done) -> QCoro::Task<> {
      co_await launching.applicationDidFinishLaunching();
      done();
    }(delegate, std::move(done));
  });
  engine::BinaryMessenger messenger;
  // Put on hold before the call is made, otherwise the call could reach the handler ahead of the
  // launch.
  gate.holdDeliveries(messenger);
  // The app's call is taken after the launch step decided on the stored configuration.
  int resumesBeforeTheCall = -1;
  MethodChannel(messenger.runner(), "uploads").setMethodCallHandler([&](const MethodCall&, const MethodResult& r) {
    // Notes the count at the moment of delivery. The starting value of -1 would remain if the
    // handler did not run, so it cannot be mistaken for a count of 0.
    resumesBeforeTheCall = fakes.uploads.resumes;
    r.success();
  });
  bool answered = false;
  MethodChannel(messenger.app(), "uploads").invokeMethod("status", {}, [&](const MethodResponse&) { answered = true; });
  testsupport::drainEvents();
  // The gate is still closed: running events has neither launched anything nor let the call
  // through.
  EXPECT_EQ(fakes.uploads.resumes, 0);
  EXPECT_TRUE(fakes.storage.cleanups.isEmpty());

  gate.open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return fakes.uploads.resumes == 1 && answered; }));
  EXPECT_EQ(fakes.storage.cleanups, QList<int>{7});
  // The launch raised the count from 0 to 1 before the gate passed the call on. A 0 here would
  // mean that the app was served before the launch had decided.
  EXPECT_EQ(resumesBeforeTheCall, 1);
}

TEST(AppDelegate, NativeNotificationIsDeliveredAtOnceWithTheDefaultSound) {
  Fakes fakes;
  runner::AppDelegate delegate(fakes.services());
  ConsoleCapture console;
  delegate.showNativeNotification("Upload finished", "Meeting.mp4 is ready");
  // Read by the fake on each add(), so the first notification succeeds and just the second one
  // fails.
  fakes.notifications.failWith = QString("no server");
  delegate.showNativeNotification("Second", "body");
  // Stops the test on a wrong count, since first() and last() below need a list that is not empty.
  ASSERT_EQ(fakes.notifications.added.size(), 2);
  const auto& first = fakes.notifications.added.first();
  EXPECT_EQ(first.title, "Upload finished");
  EXPECT_EQ(first.body, "Meeting.mp4 is ready");
  EXPECT_TRUE(first.defaultSound);
  EXPECT_NE(first.identifier, fakes.notifications.added.last().identifier);
  EXPECT_EQ(console.lines(), (QStringList{"✅ Native notification sent successfully",
                                          "❌ Native notification error: no server"}));
}

// Plays the app library's entry point: it gives the engine a root widget and returns 0.
int placeholderEntry(engine::AppHost* host) {
  auto* label = new QLabel("from the app");
  label->setObjectName("appRoot");
  host->view->setRootWidget(label);
  // The app can call the runner from its entry: the call arrives after registration.
  MethodChannel(*host->messenger, "io.vantrel.app/window_control").invokeMethod("hello");
  return 0;
}

TEST(EngineView, RunsTheAppEntryAndShowsItsRootWidget) {
  engine::EngineView::Options options;
  options.entry = &placeholderEntry;
  Runner r(options);
  auto& window = r.window;
  ConsoleCapture console;
  r.awake();
  ASSERT_NE(window.engineView()->rootWidget(), nullptr);
  EXPECT_EQ(window.engineView()->rootWidget()->objectName(), "appRoot");
  EXPECT_TRUE(window.engineView()->loadError().isEmpty());

  // A library that cannot be loaded still leaves the view with a root widget, an error text under
  // its own object name, so the user does not face an empty window. The reason is kept in
  // loadError().
  engine::EngineView::Options missing;
  missing.appLibraryPath = "/nonexistent/libApp.so";
  engine::EngineView broken(missing);
  EXPECT_FALSE(broken.loadError().isEmpty());
  ASSERT_NE(broken.rootWidget(), nullptr);
  EXPECT_EQ(broken.rootWidget()->objectName(), "engineLoadError");
}

}  // namespace

TEST(RunnerChannels, AccessibilityIsTrustedWhenTheDisplayTakesSyntheticKeys) {
  ConsoleCapture console;
  Runner r;
  r.awake();
  // The test display has XTEST.
  const auto answer = callRunner(r.window, "io.vantrel.app/window_control", "checkAccessibilityPermissions");
  // Checks for a reply before looking into it, since a timeout leaves the optional empty.
  ASSERT_TRUE(answer && answer->isSuccess());
  EXPECT_EQ(answer->value, true);
  // The console line repeats the answer that the app was given, so the two must agree.
  EXPECT_TRUE(console.lines().contains("🔍 Checking accessibility permissions: true for bundle: io.vantrel.app"));
}

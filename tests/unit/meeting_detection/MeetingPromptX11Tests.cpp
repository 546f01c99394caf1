// The meeting prompt end to end under the test environment's Xvfb with a
// real window manager (jwm), a private sound server whose virtual microphone
// `parecord` records from, and the app library's side of the channel.
#include "ConsoleCapture.h"
#include "PrivateSoundServer.h"
#include "TestWait.h"
#include "X11Helpers.h"

#include "engine/BinaryMessenger.h"
#include "features/meetings/MeetingDetectionEvent.h"
#include "features/meetings/MeetingDetectionService.h"
#include "platform/audio_devices/PulseAudioDevices.h"
#include "platform/capture/PulseConnection.h"
#include "platform/windows/EwmhActiveWindowSource.h"
#include "runner/channels/MeetingDetectionChannel.h"
#include "runner/meetings/MeetingDetectionConfig.h"
#include "runner/meetings/MeetingDetectionHUD.h"
#include "runner/meetings/MeetingDetectionService.h"
#include "runner/support/RunnerSettings.h"
#include "timing/VirtualClock.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QWidget>

#include <xcb/xtest.h>

namespace {

using namespace std::chrono_literals;

// Joins the detector, its real panel and the channel with the app-side service in one process,
// through one messenger. Two kinds of time meet here: the polls, the fade and the countdown run on
// the virtual clock, while the window manager, the sound server and parecord run in real time.
// advance() moves the first and lets events in between, waitUntil() waits for the second, during
// which the virtual clock stands still.
class MeetingPromptX11 : public ::testing::Test {
 public:
  meetingtest::WindowManager windowManager;
  PrivateSoundServer sound{{"module-null-sink sink_name=micsink",
                            "module-remap-source master=micsink.monitor source_name=vmic"}};
  timing::VirtualClock clock;
  meetingtest::ConsoleCapture console;
  std::unique_ptr<platform::capture::PulseConnection> connection;
  std::unique_ptr<platform::audio_devices::PulseAudioDevices> devices;
  std::unique_ptr<platform::windows::EwmhActiveWindowSource> windows;
  runner::RunnerSettings settings;
  engine::BinaryMessenger messenger;
  std::unique_ptr<runner::MeetingDetectionService> detector;
  std::unique_ptr<runner::MeetingDetectionChannel> channel;
  std::unique_ptr<app::MeetingDetectionService> appSide;
  std::unique_ptr<meetingtest::HelperWindows> helpers;
  std::vector<app::MeetingDetectionEvent> detected;
  std::vector<std::optional<QString>> recordRequests;
  // Borrowed: the detector receives the panel from makePanel and owns it, so this may be used only
  // as long as the detector keeps that panel.
  runner::MeetingDetectionHUD* panel = nullptr;
  int panelsMade = 0;
  QProcess recorder;
  xcb_window_t meetingWindow = 0;

  void SetUp() override {
    // The skip comes before anything is started. GoogleTest still calls TearDown after it, which
    // finds empty pointers and a process that is not running.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the X display of the test environment";
    ASSERT_TRUE(windowManager.start());
    ASSERT_TRUE(sound.start());
    sound.pactl({"set-default-source", "vmic"});
    // Made current before the detector and its panels exist, because their timers run on the
    // current clock.
    timing::Clock::setCurrent(&clock);
    connection = std::make_unique<platform::capture::PulseConnection>(QStringLiteral("prompt test"), sound.server());
    devices = std::make_unique<platform::audio_devices::PulseAudioDevices>(*connection);
    // The aliases let the helper window opened below as "zoom" be reported as us.zoom.xos, the
    // identifier that the last wait of the setup looks for.
    windows = std::make_unique<platform::windows::EwmhActiveWindowSource>(runner::MeetingDetectionConfig::linuxAliases());
    detector = std::make_unique<runner::MeetingDetectionService>(settings, *devices, *windows);
    // Makes the same real panel as a user would see, but keeps its address and counts how many
    // were asked for. It is set before monitoring starts, so no panel escapes the count.
    detector->makePanel = [this] {
      auto made = std::make_unique<runner::MeetingDetectionHUD>(settings);
      panel = made.get();
      ++panelsMade;
      return made;
    };
    // The channel takes the runner's end of the messenger and the app-side service the other, so
    // events and requests really cross between them.
    channel = std::make_unique<runner::MeetingDetectionChannel>(messenger.runner(), *detector, settings);
    appSide = std::make_unique<app::MeetingDetectionService>(messenger.app());
    QObject::connect(appSide.get(), &app::MeetingDetectionService::meetingDetected,
                     [this](const app::MeetingDetectionEvent& event) { detected.push_back(event); });
    appSide->onRecordingRequested = [this](std::optional<QString> type) { recordRequests.push_back(type); };

    // The meeting application, frontmost, the pointer away from where the prompt comes.
    helpers = std::make_unique<meetingtest::HelperWindows>();
    pointerTo({0, 0});
    meetingWindow = helpers->open("zoom", "zoom", 1, "Zoom Meeting");
    ASSERT_TRUE(testsupport::waitUntil([&] {
      // The activation is repeated on each try, because the window manager may not yet manage the
      // window at the first one. The setup goes on only when the active window source names the
      // application.
      helpers->activate(meetingWindow);
      const auto front = windows->frontmostApplication();
      return front && front->identifier == QStringLiteral("us.zoom.xos");
    }));
  }

  void TearDown() override {
    if (recorder.state() != QProcess::NotRunning) {
      recorder.kill();
      recorder.waitForFinished(2000);
    }
    // Users go before what they were built on: the channel before the detector, the detector
    // before the devices, the devices before the connection. What they queued is run while the
    // virtual clock is still current.
    channel.reset();
    detector.reset();
    testsupport::drainEvents();
    appSide.reset();
    helpers.reset();
    devices.reset();
    connection.reset();
    timing::Clock::setCurrent(nullptr);
  }

  // Reads the root window property in which the window manager publishes the active window. A
  // missing or too short value gives 0, which is no window.
  quint32 activeWindow() {
    xcb_connection_t* c = helpers->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, meetingtest::internAtom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    quint32 window = 0;
    if (reply && xcb_get_property_value_length(reply) >= 4) window = *static_cast<quint32*>(xcb_get_property_value(reply));
    // xcb allocates the reply and leaves it to the caller to free, and freeing a null reply is
    // allowed.
    std::free(reply);
    return window;
  }

  // Virtual time in steps, with the display's and the server's events between them.
  void advance(std::chrono::milliseconds total) {
    // Whole steps of 100 ms are taken, so other totals are rounded up: 250 ms would move the clock
    // by 300. Small steps give answers from outside the chance to arrive between two timers.
    for (auto step = 0ms; step < total; step += 100ms) {
      clock.advance(100ms);
      testsupport::drainEvents(2);
    }
  }

  // parecord takes the microphone; 3 s later the prompt is up and announced.
  void meetingStarts() {
    detector->startMonitoring();
    // A microphone already in use when the devices are first learned is the
    // state found at start and is not announced: learn them first.
    ASSERT_TRUE(testsupport::waitUntil([&] { return devices->knowsDevices(); }));
    testsupport::drainEvents();
    recorder.start(QStringLiteral("parecord"), {"-s", sound.server(), "--device=vmic", "--raw", "/dev/null"});
    ASSERT_TRUE(recorder.waitForStarted());
    // This waits in real time until the detector has heard of the recording. The virtual clock
    // does not move meanwhile, so the debounce is measured from here.
    ASSERT_TRUE(testsupport::waitUntil([&] { return detector->audioMonitor().lastMicInUseState(); }));
    // 2.9 s stay below the three seconds of debounce, and the 0.2 s that follow pass them.
    advance(2900ms);
    EXPECT_EQ(panelsMade, 0) << "not before the debounce";
    advance(200ms);
    // A loaded machine can hold the display's or the sound server's answers
    // past that poll, and past the next ones: a later poll must offer it then.
    QElapsedTimer waited;
    waited.start();
    // Each round gives the servers up to 50 ms of real time and then moves the virtual clock by
    // 100 ms towards the next poll. After ten real seconds it gives up and the assertion below
    // fails.
    while (panelsMade == 0 && waited.elapsed() < 10000) {
      testsupport::waitUntil([&] { return panelsMade > 0; }, 50);
      if (panelsMade == 0) advance(100ms);
    }
    ASSERT_EQ(panelsMade, 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return panel->window()->isVisible() && !detected.empty(); }));
    advance(300ms);  // past the fade-in
  }

  void pointerTo(const QPoint& global) {
    xcb_connection_t* c = helpers->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The motion is injected through the X server, so the panel and the window manager see it like
    // that of a real mouse. The detail value 0 means that the coordinates are absolute on the root
    // window.
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(global.x()), int16_t(global.y()), 0);
    // xcb only buffers requests, so without the flush the motion might not be sent before the test
    // starts waiting for its effect.
    xcb_flush(c);
  }
  void click() {
    xcb_connection_t* c = helpers->connection();
    // Press and release happen wherever the pointer is, since a button event takes no position.
    // pointerTo() must therefore come first.
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
  }
};

TEST_F(MeetingPromptX11, AMeetingAppTakingTheMicrophoneIsOfferedAndRecordedWithoutLosingTheFocus) {
  meetingStarts();
  ASSERT_EQ(detected.size(), 1u);
  EXPECT_EQ(detected[0].appName, "Zoom");
  EXPECT_TRUE(detected[0].isMicrophoneActive);
  EXPECT_EQ(detected[0].reason, "microphone_active");

  const QRect frame = panel->window()->frameGeometry();
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  // Both right edges are the last pixel inside, so their difference is the margin itself.
  EXPECT_EQ(work.right() - frame.right(), 16);
  EXPECT_EQ(frame.top() - work.top(), 16);
  EXPECT_EQ(activeWindow(), meetingWindow);

  auto* record = panel->window()->findChild<QAbstractButton*>("meetingRecordScreenButton");
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->isVisible()) << "only under the pointer";
  // The pointer goes in two steps, because the button becomes visible only once the pointer is
  // over the panel. Only then is it moved onto the button.
  pointerTo(panel->window()->mapToGlobal(QPoint(30, 30)));
  ASSERT_TRUE(testsupport::waitUntil([&] { return record->isVisible(); }));
  pointerTo(record->mapToGlobal(record->rect().center()));
  // The pause lets the motion reach the panel before the click is sent.
  testsupport::waitUntil([] { return false; }, 100);
  click();
  ASSERT_TRUE(testsupport::waitUntil([&] { return !recordRequests.empty(); }));
  EXPECT_EQ(recordRequests, std::vector<std::optional<QString>>{QStringLiteral("screen")});
  EXPECT_TRUE(detector->isRecordingActive());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !detector->isHUDShown(); }));
  // A focus change could come late, while the panel goes away, so there is time for one before the
  // active window is compared again.
  testsupport::waitUntil([] { return false; }, 300);
  EXPECT_EQ(activeWindow(), meetingWindow) << "the prompt never took the focus";
  pointerTo({0, 0});
}

TEST_F(MeetingPromptX11, LeftAloneThePromptGoesAfterFifteenSecondsAndTheMeetingIsNotOfferedAgain) {
  meetingStarts();
  advance(14500ms);  // 14.8 s after the show
  EXPECT_TRUE(detector->isHUDShown());
  // This reaches 15.2 s after the show, past the fifteen. The panel's own timeout counts as a
  // dismissal, so Zoom is then the dismissed app.
  advance(400ms);
  EXPECT_FALSE(detector->isHUDShown());
  EXPECT_EQ(detector->dismissedForApp(), "Zoom");
  advance(30s);  // ten polls, two of them past the frontmost time
  // parecord still holds the microphone and the meeting window is still active, so without the
  // dismissal one of these polls would have made a second panel.
  EXPECT_EQ(panelsMade, 1);
  EXPECT_GE(console.count("HUD dismissed for 'Zoom', same meeting still active"), 1);
  EXPECT_EQ(activeWindow(), meetingWindow);
}

}  // namespace

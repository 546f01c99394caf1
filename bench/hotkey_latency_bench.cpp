// Key press to "onFnKeyPressed" at the app: an XTest press of the dictation
// key, the raw event on the monitor's thread, the routing on the main thread
// and the channel call. Run on an X display (scripts/with-test-env.sh).
#include "tests/support/MeetingDetectionFakes.h"

#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "platform/input/AccessibilityTrust.h"
#include "platform/input/KeyboardMap.h"
#include "platform/input/XInputKeyMonitor.h"
#include "platform/input/XTestKeyboard.h"
#include "platform/windows/EwmhActiveWindowSource.h"
#include "runner/channels/WindowControlChannel.h"
#include "runner/hud/DictationHUDPanel.h"
#include "runner/hud/RecordingHUDPanel.h"
#include "runner/meetings/MeetingDetectionService.h"
#include "runner/shell/MainWindow.h"
#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

void fakeKey(xcb_connection_t* c, std::uint32_t keycode, bool press) {
  xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, std::uint8_t(keycode), XCB_CURRENT_TIME, XCB_NONE,
                      0, 0, 0);
  xcb_flush(c);
}

void BM_HotkeyPressToApp(benchmark::State& state) {
  runner::RunnerSettings settings;
  meetingtest::FakeAudioDevices audioDevices;
  meetingtest::FakeApplications applications;
  runner::MeetingDetectionService meetings{settings, audioDevices, applications};
  platform::input::XInputKeyMonitor keys;
  platform::input::XTestKeyboard keyboard;
  platform::windows::EwmhActiveWindowSource windows;
  engine::BinaryMessenger messenger;
  runner::MainWindow window;
  runner::WindowControlChannel channel(
      messenger.runner(), window,
      {settings, meetings, keys, keyboard, windows, &platform::input::isTrustedForAccessibility,
       &runner::HotkeyKeycodes::resolve,
       [&settings](runner::RecordingType t) { return std::make_unique<runner::RecordingHUDPanel>(t, settings, nullptr); },
       [&settings] { return std::make_unique<runner::DictationHUDPanel>(settings); }});
  int pressed = 0, released = 0;
  engine::MethodChannel(messenger.app(), QStringLiteral("io.vantrel.app/window_control"))
      .setMethodCallHandler([&](const engine::MethodCall& call, const engine::MethodResult& result) {
        if (call.method == QLatin1String("onFnKeyPressed")) ++pressed;
        if (call.method == QLatin1String("onFnKeyReleased")) ++released;
        result.success();
      });
  channel.hotkeys().startHotkeyMonitoring();
  if (!channel.hotkeys().isGlobalMonitorInstalled()) {
    state.SkipWithError("no X display with XInput 2 and XTEST");
    return;
  }
  const std::uint32_t fn = platform::input::keycodeOnDisplay(platform::input::keysym::controlRight, 105);
  xcb_connection_t* typist = xcb_connect(nullptr, nullptr);
  auto waitFor = [](const int& counter, int target) {
    while (counter < target) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  };
  for (auto _ : state) {
    const int target = pressed + 1;
    fakeKey(typist, fn, true);
    waitFor(pressed, target);
    state.PauseTiming();
    fakeKey(typist, fn, false);
    waitFor(released, target);
    state.ResumeTiming();
  }
  xcb_disconnect(typist);
  channel.hotkeys().stopHotkeyMonitoring();
}
BENCHMARK(BM_HotkeyPressToApp)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  // The routing's console lines are not what is measured.
  runner::setConsoleSink([](const QString&) {});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

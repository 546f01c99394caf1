// Key press to "onFnKeyPressed" at the app: an XTest press of the dictation
// key, the raw event on the monitor's thread, the routing on the main thread
// and the channel call. Run on an X display (scripts/with-test-env.sh).
#include "tests/support/RunnerWindowControlKit.h"

#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "runner/channels/WindowControlChannel.h"
#include "runner/support/RunnerLog.h"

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
  engine::BinaryMessenger messenger;
  x11test::RunnerWindowControl runnerSide{messenger.runner()};
  runner::WindowControlChannel& channel = *runnerSide.channel;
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
  const std::uint32_t fn = x11test::dictationKey();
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

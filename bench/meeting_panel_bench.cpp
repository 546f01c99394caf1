// Main-thread time while a meeting prompt is on screen counting down (its
// 60 Hz countdown repaints nothing). Target: under 1 % of a core. Run inside
// scripts/with-test-env.sh (an X display); offscreen without one.
#include "runner/meetings/MeetingDetectionHUD.h"
#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <ctime>

namespace {

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The main loop, idle but for what is on screen.
void runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void BM_PromptCountingDown(benchmark::State& state) {
  runner::RunnerSettings settings;
  for (auto _ : state) {
    runner::MeetingDetectionHUD panel(settings);
    panel.show(QStringLiteral("Zoom"));
    // Past the fade-in, then a stretch of the countdown alone.
    runFor(500);
    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(5000);
    const double cpu = threadCpuSeconds() - cpuBefore;
    state.counters["core_percent"] = 100.0 * cpu / (double(wall.elapsed()) / 1000.0);
    state.counters["counting"] = panel.view()->isCountingDown() ? 1 : 0;
    state.SetIterationTime(double(wall.elapsed()) / 1000.0);
  }
}
BENCHMARK(BM_PromptCountingDown)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  runner::setConsoleSink([](const QString&) {});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

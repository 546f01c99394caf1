// How long the UI thread spends tearing down a video player: the app's
// controller on Qt's player (the back end Qt picks, GStreamer here unless
// QT_MEDIA_BACKEND says otherwise), with its source still loading (torn down
// at once, as a link that replaces the screen does) and loaded and playing.
// MP4 and MKV, local 2 s clips made with the ffmpeg program. Reported: the
// median and worst wall time of the teardown, and the UI thread's CPU time.
#include "features/player/QtVideoController.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

QTemporaryDir& folder() {
  static QTemporaryDir dir;
  return dir;
}

QString clip(const QString& extension) {
  const QString path = folder().filePath("clip." + extension);
  if (QFileInfo::exists(path)) return path;
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=2", "-f",
                          "lavfi", "-i", "sine=frequency=440:duration=2", "-c:v", "libx264", "-c:a", "aac", "-shortest",
                          path});
  ffmpeg.waitForFinished(60000);
  return ffmpeg.exitCode() == 0 ? path : QString();
}

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void teardown(benchmark::State& state, const QString& extension, int lifeMs) {
  const QString path = clip(extension);
  if (path.isEmpty()) {
    state.SkipWithError("no ffmpeg to make the clip");
    return;
  }
  std::vector<double> wall;
  std::vector<double> cpu;
  for (auto _ : state) {
    state.PauseTiming();
    auto* controller = new app::QtVideoController(QUrl::fromLocalFile(path));
    controller->initialize([](std::optional<QString>) {});
    controller->play();
    QElapsedTimer life;
    life.start();
    do {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (life.elapsed() < lifeMs);
    state.ResumeTiming();
    QElapsedTimer clock;
    clock.start();
    const double before = threadCpuMs();
    delete controller;
    cpu.push_back(threadCpuMs() - before);
    wall.push_back(double(clock.nsecsElapsed()) / 1e6);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  state.counters["wall_median_ms"] = wall[wall.size() / 2];
  state.counters["wall_max_ms"] = wall.back();
  state.counters["cpu_median_ms"] = cpu[cpu.size() / 2];
}

void BM_TeardownWhileLoadingMp4(benchmark::State& state) { teardown(state, "mp4", 0); }
void BM_TeardownWhileLoadingMkv(benchmark::State& state) { teardown(state, "mkv", 0); }
void BM_TeardownWhilePlayingMp4(benchmark::State& state) { teardown(state, "mp4", 400); }
void BM_TeardownWhilePlayingMkv(benchmark::State& state) { teardown(state, "mkv", 400); }

BENCHMARK(BM_TeardownWhileLoadingMp4)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeardownWhileLoadingMkv)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeardownWhilePlayingMp4)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeardownWhilePlayingMkv)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

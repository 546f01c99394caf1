// How long the UI thread spends tearing down a player: the app's video
// controller and audio player on Qt's player (the back end Qt picks,
// GStreamer here unless QT_MEDIA_BACKEND says otherwise), with its source
// still loading (torn down at once, as a link that replaces the screen does)
// and loaded and playing. MP4 and MKV for the video, M4A for the audio, local
// 2 s clips made with the ffmpeg program. Reported: the
// median and worst wall time of the teardown's own call, the UI thread's CPU
// time in it, and the longest single block of the UI thread from the
// teardown over the next 1.5 s (its later steps included), and how long the
// UI thread was blocked in that stretch (neither on a CPU nor waiting for
// one: the figure that load does not inflate). Also a user's pause of a
// playing MP4.
#include "BenchClip.h"
#include "BenchProcStats.h"

#include "features/player/QtAudioPlayer.h"
#include "features/player/QtVideoController.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

namespace {

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The event loop turns for `ms`; returns its longest turn, at least `atLeast`.
double longestTurnFor(int ms, double atLeast = 0) {
  double longest = atLeast;
  QElapsedTimer after;
  after.start();
  while (after.elapsed() < ms) {
    QElapsedTimer turn;
    turn.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
  }
  return longest;
}

// The UI thread's blocked time since `start`, in ms, over the wall time `clock` measured.
double blockedSince(const bench::ThreadTimes& start, const QElapsedTimer& clock) {
  const bench::ThreadTimes now = bench::threadTimes();
  return std::max(0.0, double(clock.nsecsElapsed()) / 1e6 - (now.cpuMs - start.cpuMs) - (now.waitingMs - start.waitingMs));
}

// A player of the file, asked to play.
using Start = std::function<QObject*(const QUrl&)>;

QObject* startVideo(const QUrl& url) {
  auto* controller = new app::QtVideoController(url);
  controller->initialize([](std::optional<QString>) {});
  controller->play();
  return controller;
}

QObject* startAudio(const QUrl& url) {
  auto* player = new app::QtAudioPlayer();
  player->setUrl(url, [](std::optional<QString>) {});
  player->play();
  return player;
}

void teardown(benchmark::State& state, const QString& extension, int lifeMs, const Start& start = startVideo) {
  const QString path = bench::clip(extension);
  if (path.isEmpty()) {
    state.SkipWithError("no ffmpeg to make the clip");
    return;
  }
  std::vector<double> wall;
  std::vector<double> cpu;
  std::vector<double> blocks;
  std::vector<double> blocked;
  for (auto _ : state) {
    state.PauseTiming();
    QObject* player = start(QUrl::fromLocalFile(path));
    longestTurnFor(std::max(lifeMs, 1));  // at least one turn, as a link that replaces the screen gives
    state.ResumeTiming();
    QElapsedTimer clock;
    clock.start();
    const bench::ThreadTimes start = bench::threadTimes();
    const double before = threadCpuMs();
    delete player;
    cpu.push_back(threadCpuMs() - before);
    wall.push_back(double(clock.nsecsElapsed()) / 1e6);
    // What the teardown leaves to later turns of the event loop counts as well.
    blocks.push_back(longestTurnFor(1500, wall.back()));
    blocked.push_back(blockedSince(start, clock));
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  state.counters["wall_median_ms"] = wall[wall.size() / 2];
  state.counters["wall_max_ms"] = wall.back();
  state.counters["cpu_median_ms"] = cpu[cpu.size() / 2];
  std::sort(blocks.begin(), blocks.end());
  state.counters["block_median_ms"] = blocks[blocks.size() / 2];
  state.counters["block_max_ms"] = blocks.back();
  std::sort(blocked.begin(), blocked.end());
  state.counters["blocked_median_ms"] = blocked[blocked.size() / 2];
  state.counters["blocked_max_ms"] = blocked.back();
  state.counters["load1"] = bench::loadAverage();
}

// A user's pause of a playing video: the wall time of the call and the UI
// thread's longest block over the next second (Qt's pause can wait for the
// video sink to hand over its picture).
void BM_PauseWhilePlayingMp4(benchmark::State& state) {
  const QString path = bench::clip("mp4");
  if (path.isEmpty()) {
    state.SkipWithError("no ffmpeg to make the clip");
    return;
  }
  std::vector<double> wall;
  std::vector<double> blocks;
  std::vector<double> blocked;
  for (auto _ : state) {
    state.PauseTiming();
    auto* controller = static_cast<app::QtVideoController*>(startVideo(QUrl::fromLocalFile(path)));
    longestTurnFor(400);
    state.ResumeTiming();
    QElapsedTimer clock;
    clock.start();
    const bench::ThreadTimes start = bench::threadTimes();
    controller->pause();
    wall.push_back(double(clock.nsecsElapsed()) / 1e6);
    blocks.push_back(longestTurnFor(1000, wall.back()));
    blocked.push_back(blockedSince(start, clock));
    state.PauseTiming();
    delete controller;
    longestTurnFor(500);
    state.ResumeTiming();
  }
  std::sort(wall.begin(), wall.end());
  std::sort(blocks.begin(), blocks.end());
  state.counters["wall_median_ms"] = wall[wall.size() / 2];
  state.counters["wall_max_ms"] = wall.back();
  state.counters["block_median_ms"] = blocks[blocks.size() / 2];
  state.counters["block_max_ms"] = blocks.back();
  std::sort(blocked.begin(), blocked.end());
  state.counters["blocked_median_ms"] = blocked[blocked.size() / 2];
  state.counters["blocked_max_ms"] = blocked.back();
  state.counters["load1"] = bench::loadAverage();
}

void BM_TeardownWhileLoadingMp4(benchmark::State& state) { teardown(state, "mp4", 0); }
void BM_TeardownWhileLoadingMkv(benchmark::State& state) { teardown(state, "mkv", 0); }
void BM_TeardownWhilePlayingMp4(benchmark::State& state) { teardown(state, "mp4", 400); }
void BM_TeardownWhilePlayingMkv(benchmark::State& state) { teardown(state, "mkv", 400); }
void BM_TeardownWhileLoadingM4aAudio(benchmark::State& state) { teardown(state, "m4a", 0, startAudio); }
void BM_TeardownWhilePlayingM4aAudio(benchmark::State& state) { teardown(state, "m4a", 400, startAudio); }

BENCHMARK(BM_TeardownWhileLoadingMp4)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeardownWhileLoadingMkv)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeardownWhilePlayingMp4)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeardownWhilePlayingMkv)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeardownWhileLoadingM4aAudio)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeardownWhilePlayingM4aAudio)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PauseWhilePlayingMp4)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

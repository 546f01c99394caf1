// Whether the runner returns to idle after a recording: resident memory and
// CPU per second in the minute after a chunked 1080p24 screen recording's
// upload was finalised, beside the same figures in a minute before it, with
// the same recorder, upload engine and API client alive throughout.
//
// The recording: 57 s of a moving screen, system audio and microphone, one
// encode feeding the recording file, the chunk backup and the live upload
// to the fake service (tests/fake_service, started here) through the real
// upload engine. The minute after starts when the service has the whole
// recording.
//
// Counters (the target: rss_growth_mib <= 30, cpu_per_s_after < 0.005):
//   rss_before_mib and rss_after_mib (resident at the end of each minute),
//   rss_growth_mib (after - before), peak_rss_mib (during the recording),
//   cpu_per_s_before and cpu_per_s_after (CPU-s per second over each
//   minute), uploaded (1: the service has the recording).
#include "RecorderBenchSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using benchsupport::cpuSeconds;
using benchsupport::residentMiB;
using benchsupport::runEventsUntil;

constexpr int kRecordingSeconds = 57;
constexpr int kIdleSeconds = 60;

struct IdleMinute {
  double residentMiB = 0;
  double cpuPerSecond = 0;
};

IdleMinute idleMinute() {
  const double cpu = cpuSeconds();
  runEventsUntil(kIdleSeconds * 1000);
  return {residentMiB(), (cpuSeconds() - cpu) / kIdleSeconds};
}

void BM_ScreenRecordingReturnsToIdle(benchmark::State& state) {
  QTemporaryDir dir;
  benchsupport::FakeServiceProcess service;
  benchsupport::MovingScreen screen;
  IdleMinute before, after;
  double peak = 0;
  bool uploaded = false;
  for (auto _ : state) {
    benchsupport::RecorderHarness rig(dir.path(), service);
    // Signed in and idle: the client and the upload engine have settled.
    runEventsUntil(5000);
    before = idleMinute();
    if (auto error = QCoro::waitFor(rig.recorder->startMacRecording(rig.screenRequest(dir.filePath("rec.mp4"))))) {
      qFatal("start: %s", qPrintable(error->description()));
    }
    runEventsUntil(kRecordingSeconds * 1000);
    const auto outcome = QCoro::waitFor(rig.recorder->stopMacRecording());
    if (!std::holds_alternative<runner::StopRecordingResult>(outcome)) qFatal("stop failed");
    runEventsUntil(120'000, [&] { return rig.uploaded; });
    uploaded = rig.uploaded;
    peak = benchsupport::peakMiB();
    after = idleMinute();
  }
  state.counters["rss_before_mib"] = before.residentMiB;
  state.counters["rss_after_mib"] = after.residentMiB;
  state.counters["rss_growth_mib"] = after.residentMiB - before.residentMiB;
  state.counters["peak_rss_mib"] = peak;
  state.counters["cpu_per_s_before"] = before.cpuPerSecond;
  state.counters["cpu_per_s_after"] = after.cpuPerSecond;
  state.counters["uploaded"] = uploaded ? 1 : 0;
}
BENCHMARK(BM_ScreenRecordingReturnsToIdle)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::runRecorderBenchmarks(argc, argv); }

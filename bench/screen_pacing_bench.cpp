// Frame pacing of a 1080p24 screen recording of a moving picture: ffplay
// plays testsrc2 full screen on $DISPLAY (run it in scripts/with-test-env.sh)
// while the grabber, on the system clock, hands every frame to the H.264
// writer of a recording (superfast, 2 Mbit/s) on its delivery thread; it is
// prepared before its start and grabs as the recorder's does (one frame
// waiting at most, none held back by a busy encoder). The
// gaps are those between the real capture times of the frames (the stamps
// the grabber gives them when it reads the screen, which are also the
// packets' times in the file).
//
// The target at load 8: at least 99 % of the gaps within 41.7 +- 5 ms, none
// over 100 ms. VANTREL_BENCH_PACING_SECONDS sets the length (60 unless set).
//
// Counters: frames (video packets in the file), expected (the recording's
// length times 24), kept_pct, fps, gaps_within_5ms_pct, max_gap_ms,
// min_gap_ms, gaps_over_100ms; skipped (frame times the grabber gave up),
// given_up (frames grabbed and given up for a newer one while the encoder
// was behind),
// late (frames grabbed behind their time, catching up) and dropped (grabs
// the X server refused); late_p99_ms and late_max_ms (from a frame's
// capture to its arrival at the writer); after_due_median_ms and
// after_due_p90_ms (from the time a frame fell due to its stamp: the
// wake-up's lateness and half the server's answer). The main thread sleeps in its event
// loop meanwhile.
//
// The reference in the same run, on the same display and picture, right
// after: ffmpeg's x11grab at 24 fps into x264 (superfast, 2 Mbit/s capped at
// 3 Mbit/s over a 2 Mbit buffer), its
// packets stamped with the wall clock at each grab (-fps_mode passthrough;
// the encoder's time base at 90 kHz, as ours: at its default of 1/24 s
// every time is rounded to the frame grid):
// ffmpeg_frames, ffmpeg_kept_pct, ffmpeg_gaps_within_5ms_pct,
// ffmpeg_max_gap_ms, ffmpeg_gaps_over_100ms.
#include "PacketTimes.h"

#include "platform/capture/CaptureClock.h"
#include "platform/capture/ScreenGrabber.h"
#include "platform/media/MediaWriter.h"
#include "timing/SystemClock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

using benchsupport::Gaps;
using benchsupport::gapsOf;
using benchsupport::packetTimesMs;

int recordingSeconds() {
  const int fromEnv = qEnvironmentVariableIntValue("VANTREL_BENCH_PACING_SECONDS");
  return fromEnv > 0 ? fromEnv : 60;
}

// Sleeps in the event loop (a processEvents loop would spin a core).
void runEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// ffmpeg grabbing the same display for `seconds`; the file's packet times.
std::vector<double> ffmpegPacketTimesMs(const QString& file, int seconds) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "x11grab", "-framerate", "24", "-video_size", "1920x1080",
                          "-draw_mouse", "0", "-i", qEnvironmentVariable("DISPLAY"), "-fps_mode", "passthrough",
                          "-enc_time_base", "1:90000", "-c:v",
                          "libx264", "-preset", "superfast", "-pix_fmt", "yuv420p", "-b:v", "2M", "-maxrate", "3M", "-bufsize", "2M", "-bf", "0", "-threads",
                          "4", "-t", QString::number(seconds), file});
  ffmpeg.waitForFinished(-1);
  return packetTimesMs(file);
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

void BM_ScreenGrabPacing1080p24(benchmark::State& state) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    state.SkipWithError("no X display (run it in scripts/with-test-env.sh)");
    return;
  }
  const int seconds = recordingSeconds();
  QTemporaryDir dir;
  const QString file = dir.filePath("pacing.mp4");
  QProcess screen;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("SDL_AUDIODRIVER", "dummy");
  // SDL's software renderer: the GL one would take a third of the machine.
  environment.insert("SDL_RENDER_DRIVER", "software");
  screen.setProcessEnvironment(environment);
  screen.start("ffplay", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=24", "-fs", "-an"});
  runEventsFor(1500);

  std::vector<double> lateMs;
  std::vector<std::int64_t> stampsNs;
  std::int64_t skipped = 0, dropped = 0, late = 0, givenUp = 0;
  double recordedMs = 0;
  std::int64_t grabberStartNs = 0;
  for (auto _ : state) {
    auto writer = media::MediaWriter::create({media::VideoEncoderSettings{}, std::nullopt});
    QString error;
    if (!writer->addFileOutput(file, false, &error) || !writer->start()) {
      state.SkipWithError(qPrintable(QStringLiteral("writer: %1 %2").arg(error, writer->error())));
      break;
    }
    timing::SystemClock clock;
    platform::capture::ScreenGrabber grabber(clock);
    lateMs.clear();
    lateMs.reserve(size_t(seconds) * 30);
    stampsNs.clear();
    stampsNs.reserve(size_t(seconds) * 30);
    // As the recorder grabs: converted to YUV 4:2:0 as grabbed, one frame
    // waiting at most, and an encoder that is behind holds no grab back.
    platform::capture::ScreenGrabber::Config config;
    config.queueDepth = 1;
    config.layout = platform::capture::FramePixels::yuv420;
    config.grabOnTime = true;
    config.framesHeldByHandler = 1;
    if (const auto unprepared = grabber.prepare(config)) {
      state.SkipWithError(qPrintable(*unprepared));
      break;
    }
    // The recording's time starts at the start, not before the preparation.
    const std::int64_t startNs = platform::capture::captureClockNowNs();
    const auto failed = grabber.start(config, [&](platform::capture::CapturedFrame frame) {
      lateMs.push_back(double(platform::capture::captureClockNowNs() - frame.presentationTimeNs) / 1e6);
      stampsNs.push_back(frame.presentationTimeNs);
      const media::PackedYuv420 packed{frame.width, frame.height};
      writer->appendVideo(packed.view(reinterpret_cast<const std::uint8_t*>(frame.pixels.constData())),
                          (frame.presentationTimeNs - stampsNs.front()) / 1000);
    });
    if (failed) {
      state.SkipWithError(qPrintable(*failed));
      break;
    }
    grabberStartNs = grabber.firstFrameDueNs() - (1'000'000'000 + 23) / 24;
    runEventsFor(seconds * 1000);
    grabber.stop();
    recordedMs = double(platform::capture::captureClockNowNs() - startNs) / 1e6;
    skipped = grabber.framesSkipped();
    givenUp = grabber.framesReplaced();
    dropped = grabber.framesDropped();
    late = grabber.framesLate();
    writer->finish(std::nullopt);
  }
  const std::vector<double> reference = ffmpegPacketTimesMs(dir.filePath("ffmpeg.mp4"), seconds);
  screen.kill();
  screen.waitForFinished();

  const std::vector<double> times = packetTimesMs(file);
  std::vector<double> stampsMs;
  for (std::int64_t stamp : stampsNs) stampsMs.push_back(double(stamp) / 1e6);
  const Gaps gaps = gapsOf(stampsMs);
  // Each stamp's distance from the time of the frame slot it fell in (the stop's own left out).
  std::vector<double> afterDueMs;
  for (size_t i = 0; i + 1 < stampsNs.size(); ++i) {
    const std::int64_t frame = (stampsNs[i] - grabberStartNs) * 24 / 1'000'000'000;
    afterDueMs.push_back(double(stampsNs[i] - grabberStartNs - (frame * 1'000'000'000 + 23) / 24) / 1e6);
  }
  const Gaps ffmpegGaps = gapsOf(reference);
  const double expected = recordedMs * 24 / 1000;
  state.counters["frames"] = double(times.size());
  state.counters["expected"] = expected;
  state.counters["kept_pct"] = expected > 0 ? 100.0 * double(times.size()) / expected : 0;
  state.counters["fps"] = stampsNs.size() > 1 ? double(stampsNs.size() - 1) * 1e9 / double(stampsNs.back() - stampsNs.front()) : 0;
  state.counters["gaps_within_5ms_pct"] = gaps.withinPct;
  state.counters["max_gap_ms"] = gaps.maxMs;
  state.counters["min_gap_ms"] = gaps.minMs;
  state.counters["gaps_over_100ms"] = gaps.over100;
  state.counters["ffmpeg_frames"] = double(reference.size());
  state.counters["ffmpeg_kept_pct"] = 100.0 * double(reference.size()) / (seconds * 24.0);
  state.counters["ffmpeg_gaps_within_5ms_pct"] = ffmpegGaps.withinPct;
  state.counters["ffmpeg_max_gap_ms"] = ffmpegGaps.maxMs;
  state.counters["ffmpeg_gaps_over_100ms"] = ffmpegGaps.over100;
  state.counters["skipped"] = double(skipped);
  state.counters["given_up"] = double(givenUp);
  state.counters["late"] = double(late);
  state.counters["dropped"] = double(dropped);
  state.counters["late_p99_ms"] = percentile(lateMs, 0.99);
  state.counters["late_max_ms"] = percentile(lateMs, 1.0);
  state.counters["after_due_median_ms"] = percentile(afterDueMs, 0.5);
  state.counters["after_due_p90_ms"] = percentile(afterDueMs, 0.9);
}
BENCHMARK(BM_ScreenGrabPacing1080p24)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

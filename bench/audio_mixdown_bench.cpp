// Mixdown time per hour of audio-only recording: the two-track file (system
// audio and microphone, AAC stereo 48 kHz) mixed into one track at gains 1.0
// and 2.5, clamped, beside ffmpeg doing the same in one run:
//   ffmpeg -i two-track.m4a -filter_complex
//     "[0:a:0]volume=1.0[s];[0:a:1]volume=2.5[m];[s][m]amix=inputs=2:duration=longest:normalize=0"
//     -c:a aac -b:a 96k -ar 48000 -ac 2 -movflags +faststart out.m4a
// Counters: mixdown_s_per_hour, ffmpeg_s_per_hour (wall time) and ratio.
#include "platform/media/AudioTrackMixdown.h"
#include "platform/media/MultiTrackAudioWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cmath>
#include <vector>

namespace {

constexpr int kMinutes = 10;
constexpr int kRate = 48000;
constexpr int kBlock = 960;  // 20 ms, as capture delivers

// Ten minutes of two tones on two tracks (not timed).
QString twoTrackFile(const QString& dir) {
  const QString path = dir + "/two-track.m4a";
  const auto made = media::MultiTrackAudioWriter::create(path, {kRate, 2, 96000}, 2);
  media::MultiTrackAudioWriter& writer = *made;
  if (!writer.start()) qFatal("cannot write %s", qPrintable(writer.error()));
  std::vector<float> system(kBlock * 2), mic(kBlock);
  for (std::int64_t frame = 0; frame < std::int64_t(kMinutes) * 60 * kRate; frame += kBlock) {
    for (int i = 0; i < kBlock; ++i) {
      const double t = double(frame + i) / kRate;
      system[2 * i] = system[2 * i + 1] = float(0.3 * std::sin(2 * M_PI * 440 * t));
      mic[i] = float(0.1 * std::sin(2 * M_PI * 1000 * t));
    }
    const std::int64_t ns = frame * 1'000'000'000 / kRate;
    writer.append(0, ns, kRate, 2, system);
    writer.append(1, ns, kRate, 1, mic);
  }
  if (!writer.finish()) qFatal("cannot finish %s", qPrintable(writer.error()));
  return path;
}

double mixdownSeconds(const QString& input, const QString& dir) {
  media::AudioTrackMixdown::Options options;
  options.gains = {1.0f, 2.5f};
  QElapsedTimer timer;
  timer.start();
  const auto result = media::AudioTrackMixdown::run(input, dir + "/mixed.m4a", options);
  if (result.status != media::AudioTrackMixdown::Status::completed) qFatal("mixdown: %s", qPrintable(result.error));
  return double(timer.nsecsElapsed()) / 1e9;
}

double ffmpegSeconds(const QString& input, const QString& dir) {
  QElapsedTimer timer;
  timer.start();
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-i", input, "-filter_complex",
                          "[0:a:0]volume=1.0[s];[0:a:1]volume=2.5[m];[s][m]amix=inputs=2:duration=longest:normalize=0",
                          "-c:a", "aac", "-b:a", "96k", "-ar", "48000", "-ac", "2", "-movflags", "+faststart",
                          dir + "/ffmpeg.m4a"});
  ffmpeg.waitForFinished(-1);
  if (ffmpeg.exitCode() != 0) qFatal("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
  return double(timer.nsecsElapsed()) / 1e9;
}

void BM_MixdownVersusFfmpegPerHour(benchmark::State& state) {
  QTemporaryDir dir;
  const QString input = twoTrackFile(dir.path());
  double ours = 0, ffmpeg = 0;
  for (auto _ : state) {
    ours = mixdownSeconds(input, dir.path());
    ffmpeg = ffmpegSeconds(input, dir.path());
  }
  const double perHour = 60.0 / kMinutes;
  state.counters["mixdown_s_per_hour"] = ours * perHour;
  state.counters["ffmpeg_s_per_hour"] = ffmpeg * perHour;
  state.counters["ratio"] = ours / ffmpeg;
}
BENCHMARK(BM_MixdownVersusFfmpegPerHour)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  av_log_set_level(AV_LOG_ERROR);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

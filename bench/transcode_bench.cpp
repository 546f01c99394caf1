// MKV to MP4 for playback: how long a minute of 1080p30 takes to encode again
// (MPEG-4 Part 2 + MP3 in) and to remux (H.264 + AAC in), and the disk the
// output takes. Targets: encoding at most real time (60 s per media minute)
// on the 2-core CI, remuxing at least 20x real time.
#include "platform/transcoder/Transcoder.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace {

constexpr int kSeconds = 10;

QTemporaryDir& folder() {
  static QTemporaryDir dir;
  return dir;
}

// A 1080p30 input of kSeconds, made once per kind with the ffmpeg program.
QString input(const QString& kind, const QStringList& codecs) {
  const QString path = folder().filePath(kind + ".mkv");
  if (QFileInfo::exists(path)) return path;
  QStringList args = {"-v", "error", "-y", "-f", "lavfi", "-i",
                      QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=%1").arg(kSeconds), "-f", "lavfi", "-i",
                      QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(kSeconds)};
  args << codecs << "-shortest" << path;
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", args);
  ffmpeg.waitForFinished(600000);
  return ffmpeg.exitCode() == 0 ? path : QString();
}

void run(benchmark::State& state, const QString& in, const QString& label) {
  if (in.isEmpty()) {
    state.SkipWithError("cannot make the input (ffmpeg missing?)");
    return;
  }
  QString error;
  if (!transcoder::loadTranscoderModule(&error)) {
    state.SkipWithError(error.toStdString().c_str());
    return;
  }
  const QString out = folder().filePath(label + ".mp4");
  double bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    std::atomic<bool> cancel{false};
    const auto result = transcoder::transcode({in, out}, cancel);
    state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    seconds += double(t.nsecsElapsed()) / 1e9;
    if (!result.ok) {
      state.SkipWithError(result.error.toStdString().c_str());
      return;
    }
    bytes = double(QFileInfo(out).size());
  }
  // Per minute of media.
  const double perMinute = 60.0 / kSeconds;
  state.counters["s_per_media_min"] = seconds / double(state.iterations()) * perMinute;
  state.counters["x_real_time"] = kSeconds / (seconds / double(state.iterations()));
  state.counters["output_MB_per_media_min"] = bytes * perMinute / 1e6;
  state.counters["input_MB_per_media_min"] = double(QFileInfo(in).size()) * perMinute / 1e6;
}

void BM_EncodeMpeg4Mkv1080p30(benchmark::State& state) {
  run(state, input("mpeg4", {"-c:v", "mpeg4", "-q:v", "4", "-c:a", "libmp3lame"}), "encoded");
}
void BM_RemuxH264Mkv1080p30(benchmark::State& state) {
  run(state, input("h264", {"-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac"}), "remuxed");
}

BENCHMARK(BM_EncodeMpeg4Mkv1080p30)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_RemuxH264Mkv1080p30)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

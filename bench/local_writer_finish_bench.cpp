// How long the local screen recording writer's finish takes for a long
// recording: the encoders' drain and the file's index, which the movie
// header first makes a rewrite of the whole file. Ten minutes at the
// writer's 1.8 Mbit/s (about 140 MB) are fed as fast as the encoder takes
// them: 640x360 pictures of noise, which the encoder cannot squeeze below
// its bit rate, so the file is as large as a 1080p one with fewer pixels to
// encode, and a 440 Hz tone as the system audio.
// Counters: finish_s (from finish() to its completion, on the main thread),
// file_mib, working_copies_left (screen recording working copies in the
// recording folder after the finish; 0 expected); recover_s, the next
// start's recovery of the same ten minutes left unfinished.
// VANTREL_BENCH_SECONDS changes the length.
#include "BenchTone.h"
#include "RecorderBenchSupport.h"

#include "runner/recording/LocalRecordingWriter.h"
#include "runner/recording/RecordingFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFps = 24;

int seconds() {
  const int asked = qEnvironmentVariableIntValue("VANTREL_BENCH_SECONDS");
  return asked > 0 ? asked : 600;
}

// A second of distinct noise pictures, packed YUV 4:2:0, cycled.
std::vector<QByteArray> pictures() {
  std::vector<QByteArray> out;
  std::uint32_t state = 2463534242u;
  const qsizetype bytes = qsizetype(kWidth) * kHeight * 3 / 2;
  for (int n = 0; n < kFps; ++n) {
    QByteArray picture(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      picture[i] = char(state & 0xff);
    }
    out.push_back(picture);
  }
  return out;
}

using benchsupport::toneBlock;

int workingCopies() {
  const std::optional<QString> folder = runner::RecordingFolder::path();
  return folder ? int(QDir(*folder).entryList({"screen_recording_*"}, QDir::Files).size()) : 0;
}

// Ten minutes into the writer, as fast as it takes them; then waits until it has encoded them.
void record(runner::LocalRecordingWriter& writer, const std::vector<QByteArray>& frames) {
  if (const auto error = writer.start()) qFatal("start: %s", qPrintable(*error));
  int audioBlocks = 0;
  for (int n = 0; n < seconds() * kFps; ++n) {
    runner::VideoSampleBuffer frame;
    frame.presentationTimeNs = std::int64_t(n) * 1'000'000'000 / kFps;
    frame.durationNs = 1'000'000'000 / kFps;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.bytesPerRow = kWidth;
    frame.layout = platform::capture::FramePixels::yuv420;
    frame.pixels = frames[std::size_t(n % kFps)];
    while (toneBlock(audioBlocks).presentationTimeNs < frame.presentationTimeNs + frame.durationNs) {
      writer.appendAudio(toneBlock(audioBlocks++));
    }
    writer.waitUntilReadyForMoreVideo(std::chrono::seconds(10));
    writer.appendVideo(frame);
  }
  while (writer.isBusy() || !writer.isReadyForMoreVideo()) QThread::usleep(1000);
}

runner::LocalRecordingWriter::Config settings(const QTemporaryDir& dir) {
  runner::LocalRecordingWriter::Config config;
  config.filePath = dir.filePath("recording.mp4");
  config.videoSize = QSize(kWidth, kHeight);
  config.hasMicrophone = false;
  return config;
}

void BM_FinishOfALongLocalRecording(benchmark::State& state) {
  const std::vector<QByteArray> frames = pictures();
  QTemporaryDir dir;
  double finishSeconds = 0;
  qint64 size = 0;
  for (auto _ : state) {
    runner::LocalRecordingWriter writer(settings(dir));
    record(writer, frames);
    bool done = false;
    QElapsedTimer finishing;
    finishing.start();
    writer.finish([&](const runner::LocalFileResult& result) {
      if (result.error) qFatal("finish: %s", qPrintable(*result.error));
      size = result.size;
      done = true;
    });
    while (!done) {
      QCoreApplication::processEvents();
      QThread::usleep(200);
    }
    finishSeconds = double(finishing.nsecsElapsed()) / 1e9;
  }
  state.counters["finish_s"] = finishSeconds;
  state.counters["file_mib"] = double(size) / (1024.0 * 1024.0);
  state.counters["working_copies_left"] = workingCopies();
}
BENCHMARK(BM_FinishOfALongLocalRecording)->Iterations(1)->Unit(benchmark::kSecond);

// What the next start's sweep costs for ten minutes a writer never finished
// (torn down, as when a quit gives up on the stop): its working copy made a
// plain MP4 in the folder the app offers from.
void BM_RecoveryOfALongLocalRecording(benchmark::State& state) {
  const std::vector<QByteArray> frames = pictures();
  QTemporaryDir dir;
  double recoverSeconds = 0;
  qint64 size = 0;
  for (auto _ : state) {
    {
      runner::LocalRecordingWriter writer(settings(dir));
      record(writer, frames);
    }
    const QStringList left = runner::LocalRecordingWriter::leftoverWorkingFiles();
    QElapsedTimer recovering;
    recovering.start();
    const QStringList offered = runner::LocalRecordingWriter::recoverLeftovers(left, dir.filePath("offered"));
    recoverSeconds = double(recovering.nsecsElapsed()) / 1e9;
    if (offered.size() != 1) qFatal("%lld recordings recovered", static_cast<long long>(offered.size()));
    size = QFileInfo(offered.constFirst()).size();
  }
  state.counters["recover_s"] = recoverSeconds;
  state.counters["file_mib"] = double(size) / (1024.0 * 1024.0);
  state.counters["working_copies_left"] = workingCopies();
}
BENCHMARK(BM_RecoveryOfALongLocalRecording)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // The recording folder of this run alone.
  QTemporaryDir cache;
  qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
  return benchsupport::runRecorderBenchmarks(argc, argv);
}

// CPU per recorded second of the video chunk writer at 1080p24 (fragmented
// segments and the local backup file from one encode, plus the mixed audio),
// beside ffmpeg encoding the same frames with the same x264 settings:
//   ffmpeg -f rawvideo -pix_fmt bgra -s 1920x1080 -r 24 -i - -f lavfi -i sine=440
//          -c:v libx264 -pix_fmt yuv420p -preset superfast -profile:v high -b:v 2M -g 48 -bf 0
//          -x264-params scenecut=0 -threads 4 -c:a aac -ac 1 -b:a 96k out.mp4
// Counters: writer_cpu_per_s, ffmpeg_cpu_per_s, and ratio (target <= 1.0).
#include "BenchTone.h"

#include "runner/backup/SegmentBackupManager.h"
#include "runner/recording/VideoChunkWriter.h"
#include "runner/upload/UploadNotificationCenter.h"
#include "timing/Clock.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstring>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 24;
// At 24 frames a second this gives 480 frames per encoder. The counters divide by it, so changing
// it alters the run time but not the unit they report.
constexpr int kSeconds = 20;

// Adds user and system time, for example 1 s + 2 s and 600000 µs + 700000 µs give 4.3. With
// RUSAGE_SELF every thread of this process counts, encoder threads included; with RUSAGE_CHILDREN
// a child counts only once it has ended and been waited for.
double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One second of distinct moving pictures, cycled (the writer and ffmpeg get
// the same ones).
std::vector<QByteArray> pictures() {
  std::vector<QByteArray> out;
  for (int n = 0; n < kFps; ++n) {
    // 1920 × 1080 × 4 is 8,294,400 bytes, so the 24 pictures hold about 199 MB. The buffer starts
    // uninitialised because the loops below write all four bytes of every pixel.
    QByteArray picture(qsizetype(kWidth) * kHeight * 4, Qt::Uninitialized);
    auto* p = reinterpret_cast<std::uint8_t*>(picture.data());
    // The box moves 1680 / 24 = 70 pixels per picture. At n = 23 it starts at 1610 and ends before
    // 1850, so it stays inside the frame.
    const int boxX = n * (kWidth - 240) / kFps;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        std::uint8_t* px = p + (std::size_t(y) * kWidth + x) * 4;
        const bool box = x >= boxX && x < boxX + 240 && y > 400 && y < 680;
        // The bytes are in blue, green, red, alpha order, matching the bgra format that ffmpeg is
        // told to read. Blue and green are fixed ramps (x = 1919 gives 254), while red is a
        // diagonal pattern that shifts by 8 levels per picture, so the background changes as well
        // as the box.
        px[0] = box ? 255 : std::uint8_t(x * 255 / kWidth);
        px[1] = box ? 255 : std::uint8_t(y * 255 / kHeight);
        px[2] = box ? 255 : std::uint8_t((x + y + n * 8) & 0xff);
        px[3] = 255;
      }
    }
    out.push_back(picture);
  }
  return out;
}

// Answers each request inside the call itself, so no network time or waiting enters the
// measurement.
class NullUpload : public runner::ChunkUploadDelegate {
 public:
  void initializeUpload(const QString&, const QString&, const QString&, const QString&, const std::optional<QString>&,
                        const std::optional<QString>&, runner::InitializeUploadCompletion completion) override {
    completion(runner::InitializeUploadResponse{"bench"});
  }
  void uploadChunk(const QByteArray&, int, runner::UploadCompletion completion) override { completion(std::nullopt); }
  void finalizeUpload(runner::UploadCompletion completion) override { completion(std::nullopt); }
};

// The crash backup is its own facility (segment_backup_bench); left out here.
class NullBackup : public runner::SegmentBackupManager {
 public:
  std::optional<QString> startNewRecording(const QString&, const QString&, const QString&,
                                           runner::SegmentBackupRecordingType, const QString&) override {
    return QStringLiteral("bench");
  }
  void saveSegment(const QByteArray&, int, qint64) override {}
  void updateFileId(const QString&) override {}
  void finalizeRecording() override {}
};

using benchsupport::toneBlock;

// Feeds the writer as a live recording would, but as fast as it accepts frames, and returns the
// CPU time of the whole process over that span. Tone generation and event handling on this thread
// are therefore part of the result.
double writerCpu(const std::vector<QByteArray>& frames, const QString& dir) {
  runner::UploadNotificationCenter center;
  runner::VideoChunkWriter::Config config;
  config.videoSize = QSize(kWidth, kHeight);
  config.teamId = config.folderId = "bench";
  config.fileName = "bench.mp4";
  config.localFileURL = dir + "/bench_chunk_backup.mp4";
  // Read before the writer is constructed, so that its set-up is charged to it, as ffmpeg's
  // start-up is charged to ffmpeg.
  const double before = cpuSeconds(RUSAGE_SELF);
  runner::VideoChunkWriter writer(config, center, [] { return std::make_unique<NullBackup>(); });
  writer.setUploadDelegate(std::make_shared<NullUpload>());
  int audioBlocks = 0;
  for (int n = 0; n < kSeconds * kFps; ++n) {
    runner::VideoSampleBuffer frame;
    // Computed from n rather than by adding durations, so that rounding does not build up: frame 3
    // is at 125,000,000 ns, where three durations of 41,666,666 would give 124,999,998. The 64-bit
    // cast must come before the multiplication, which overflows an int from n = 3 on.
    frame.presentationTimeNs = std::int64_t(n) * 1'000'000'000 / kFps;
    frame.durationNs = 1'000'000'000 / kFps;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.bytesPerRow = kWidth * 4;
    frame.pixels = frames[std::size_t(n % kFps)];
    // Appends each audio block that starts before this frame ends, so audio keeps ahead of the
    // picture. A block starting exactly at the frame's end waits for the next frame. Both audio
    // inputs get the same block, which gives the writer two tracks to mix.
    while (toneBlock(audioBlocks).presentationTimeNs < frame.presentationTimeNs + frame.durationNs) {
      const runner::AudioSampleBuffer buffer = toneBlock(audioBlocks++);
      writer.appendAudio(buffer);
      writer.appendMicrophoneAudio(buffer);
    }
    // Frames are held back until the writer has room. Events are processed here so that work
    // queued to this thread can run, and the sleep matters because a busy loop would be counted as
    // the writer's CPU time.
    while (!writer.isReadyForMoreVideo()) {
      QCoreApplication::processEvents();
      QThread::usleep(500);
    }
    writer.appendVideo(frame);
    QCoreApplication::processEvents();
  }
  bool done = false;
  writer.finishRecording([&](const std::optional<runner::UploadFailure>&) { done = true; });
  // The callback sets a local by reference, so this function must not return before it has run.
  // Waiting also brings the work of finishing the file into the total.
  while (!done) {
    QCoreApplication::processEvents();
    QThread::usleep(500);
  }
  return cpuSeconds(RUSAGE_SELF) - before;
}

// Runs ffmpeg as a child process and returns the growth in the CPU time of finished children, so
// the feeding done by this process is not charged to ffmpeg.
double ffmpegCpu(const std::vector<QByteArray>& frames, const QString& dir) {
  const double before = cpuSeconds(RUSAGE_CHILDREN);
  QProcess ffmpeg;
  // The sine source has no end of its own; -shortest stops the output when the piped video ends.
  ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                          QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), "-r", QString::number(kFps), "-i", "-",
                          "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-map", "0:v", "-map", "1:a",
                          "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "superfast", "-profile:v", "high", "-b:v", "2M", "-g", "48",
                          "-bf", "0", "-x264-params", "scenecut=0", "-threads", "4", "-c:a", "aac", "-ac", "1", "-b:a", "96k",
                          "-shortest", dir + "/ffmpeg.mp4"});
  ffmpeg.waitForStarted();
  for (int n = 0; n < kSeconds * kFps; ++n) {
    // If ffmpeg quits early, feeding stops here and the exit code is examined below.
    if (ffmpeg.state() != QProcess::Running) break;
    ffmpeg.write(frames[std::size_t(n % kFps)]);
    // Empties QProcess's own buffer before the next frame. Without this, up to 480 frames, nearly
    // 4 GB, could pile up in memory. A failed wait ends the inner loop.
    while (ffmpeg.bytesToWrite() > 0 && ffmpeg.waitForBytesWritten(-1)) {
    }
  }
  // Closing the pipe is what tells ffmpeg that the video is over; without it the wait below would
  // not end.
  ffmpeg.closeWriteChannel();
  // Must come before the second reading, since the child's time is added to RUSAGE_CHILDREN only
  // when it has been reaped.
  ffmpeg.waitForFinished(-1);
  if (ffmpeg.exitCode() != 0) qFatal("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
  return cpuSeconds(RUSAGE_CHILDREN) - before;
}

// The pictures are made once, outside the loop, and both encoders run one after the other on them.
// The totals are assigned, not summed, so the counters describe the last iteration.
void BM_WriterVersusFfmpeg1080p24(benchmark::State& state) {
  const std::vector<QByteArray> frames = pictures();
  QTemporaryDir dir;
  double writer = 0, ffmpeg = 0;
  for (auto _ : state) {
    writer = writerCpu(frames, dir.path());
    ffmpeg = ffmpegCpu(frames, dir.path());
  }
  // A total of 10 CPU seconds over 20 recorded seconds shows as 0.5. The ratio needs no such
  // division, as both totals cover the same length.
  state.counters["writer_cpu_per_s"] = writer / kSeconds;
  state.counters["ffmpeg_cpu_per_s"] = ffmpeg / kSeconds;
  state.counters["ratio"] = writer / ffmpeg;
}
BENCHMARK(BM_WriterVersusFfmpeg1080p24)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // The application object has to exist before the benchmarks run, because they process events and
  // start a QProcess.
  QCoreApplication app(argc, argv);
  QLoggingCategory::setFilterRules(QStringLiteral("com.vantrel.recorder.*=false"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

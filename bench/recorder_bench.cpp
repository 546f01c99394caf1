// CPU per recorded second and peak memory of a whole 1080p24 screen
// recording with live upload (the grabber, the mixed system audio and
// microphone, one encode into the local file, the fragmented upload parts
// and the chunk backup), beside ffmpeg recording the same screen:
//   ffmpeg -f x11grab -framerate 24 -video_size 1920x1080 -i $DISPLAY
//          -c:v libx264 -preset veryfast out.mp4
// Runs on a real X display with a moving picture (ffplay testsrc2, started
// here) and the sound server of the environment (scripts/with-test-env.sh).
// Counters: recorder_cpu_per_s, ffmpeg_cpu_per_s, ratio (target <= 1.0),
// recorder_peak_mib (target < 400), ffmpeg_peak_mib.
#include "platform/capture/PulseConnection.h"
#include "runner/backup/SegmentBackupManager.h"
#include "runner/recording/MacRecorderManager.h"
#include "runner/upload/UploadNotificationCenter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

constexpr int kSeconds = 20;

double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double peakMiB(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

void runEvents(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
}

class NullUpload : public runner::ChunkUploadDelegate {
 public:
  void initializeUpload(const QString&, const QString&, const QString&, const QString&, const std::optional<QString>&,
                        const std::optional<QString>&, runner::InitializeUploadCompletion completion) override {
    completion(runner::InitializeUploadResponse{"bench"});
  }
  void uploadChunk(const QByteArray&, int, runner::UploadCompletion completion) override { completion(std::nullopt); }
  void finalizeUpload(runner::UploadCompletion completion) override { completion(std::nullopt); }
};

double recorderCpu(const QString& dir) {
  platform::capture::PulseConnection sound(QStringLiteral("recorder-bench"));
  runner::UploadNotificationCenter center;
  runner::MacRecorderManager::Environment env;
  env.soundServer = &sound;
  env.notifications = &center;
  env.makeBackup = [dir] {
    return std::make_unique<runner::SegmentBackupManager>(
        runner::SegmentBackupLocations{dir + "/backup", std::nullopt, dir + "/tmp"});
  };
  runner::MacRecorderManager recorder(env);
  if (!std::holds_alternative<runner::SelectedDisplay>(recorder.selectScreenCaptureContent())) qFatal("no display");
  runner::RecordingStartRequest request;
  request.filePath = dir + "/rec.mp4";
  request.config = {{"recordingMode", "screen_with_audio"}};
  request.teamId = request.folderId = QStringLiteral("bench");
  request.fileName = QStringLiteral("bench");
  request.uploadDelegate = std::make_shared<NullUpload>();
  const double before = cpuSeconds(RUSAGE_SELF);
  if (auto error = QCoro::waitFor(recorder.startMacRecording(request))) qFatal("start: %s", qPrintable(error->description()));
  runEvents(kSeconds * 1000);
  const auto outcome = QCoro::waitFor(recorder.stopMacRecording());
  if (!std::holds_alternative<runner::StopRecordingResult>(outcome)) qFatal("stop failed");
  return cpuSeconds(RUSAGE_SELF) - before;
}

double ffmpegCpu(const QString& dir) {
  const double before = cpuSeconds(RUSAGE_CHILDREN);
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "x11grab", "-framerate", "24", "-video_size", "1920x1080", "-i",
                          qEnvironmentVariable("DISPLAY"), "-t", QString::number(kSeconds), "-c:v", "libx264",
                          "-preset", "veryfast", dir + "/ffmpeg.mp4"});
  ffmpeg.waitForFinished(-1);
  if (ffmpeg.exitCode() != 0) qFatal("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
  return cpuSeconds(RUSAGE_CHILDREN) - before;
}

void BM_ScreenRecordingVersusFfmpeg1080p24(benchmark::State& state) {
  QTemporaryDir dir;
  QProcess screen;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("SDL_AUDIODRIVER", "dummy");
  screen.setProcessEnvironment(environment);
  screen.start("ffplay", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=24", "-fs", "-an"});
  runEvents(1500);
  double recorder = 0, ffmpeg = 0, recorderPeak = 0, ffmpegPeak = 0;
  for (auto _ : state) {
    recorder = recorderCpu(dir.path());
    recorderPeak = peakMiB(RUSAGE_SELF);
    ffmpeg = ffmpegCpu(dir.path());
    ffmpegPeak = peakMiB(RUSAGE_CHILDREN);  // before the moving picture is reaped
  }
  screen.kill();
  screen.waitForFinished();
  state.counters["recorder_cpu_per_s"] = recorder / kSeconds;
  state.counters["ffmpeg_cpu_per_s"] = ffmpeg / kSeconds;
  state.counters["ratio"] = recorder / ffmpeg;
  state.counters["recorder_peak_mib"] = recorderPeak;
  state.counters["ffmpeg_peak_mib"] = ffmpegPeak;
}
BENCHMARK(BM_ScreenRecordingVersusFfmpeg1080p24)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QLoggingCategory::setFilterRules(QStringLiteral("com.vantrel.recorder.*=false"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#pragma once

// What the recorder benchmarks share: the process's own CPU and memory, an
// event loop that runs for a while, the fake service started from the
// source tree, and a recorder wired to the real upload engine as the runner
// wires it.
#include "../tests/support/InstantSecureStore.h"

#include "platform/capture/PulseConnection.h"
#include "runner/backup/SegmentBackupManager.h"
#include "runner/recording/MacRecorderManager.h"
#include "runner/support/RunnerSettings.h"
#include "runner/upload/MacNativeApiClient.h"
#include "runner/upload/MacNativeBackgroundUploadManager.h"
#include "runner/upload/MacNativeUploadSessionStorage.h"
#include "runner/upload/NativeUploadAdapter.h"
#include "runner/upload/UploadNotificationCenter.h"
#include "TestPaths.h"

#include <QEventLoop>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <functional>

#include <benchmark/benchmark.h>

namespace benchsupport {

inline double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

// Resident memory now (not the peak).
inline double residentMiB() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0.0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return double(fields.value(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Runs the event loop until `done` or `ms` have passed; sleeps in between.
inline void runEventsUntil(int ms, const std::function<bool()>& done = {}) {
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  deadline.start(ms);
  QTimer check;
  if (done) {
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
      if (done()) loop.quit();
    });
    check.start(50);
  }
  if (!done || !done()) loop.exec();
}

class FakeServiceProcess {
 public:
  FakeServiceProcess() {
    process_.setProgram(QStringLiteral("/usr/bin/python3"));
    process_.setArguments({testsupport::sourceDir() + QStringLiteral("/tests/fake_service/server.py"), "--port", "0",
                           "--exit-on-stdin-eof", "--log-level", "WARNING"});
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    if (!process_.waitForReadyRead(20000)) qFatal("fake service did not start");
    const QByteArray line = process_.readLine().trimmed();
    port_ = line.mid(line.indexOf("port=") + 5).toInt();
  }
  ~FakeServiceProcess() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) process_.kill();
  }
  QString apiBaseUrl() const { return QStringLiteral("http://127.0.0.1:%1/v2").arg(port_); }

 private:
  QProcess process_;
  int port_ = 0;
};

// The recorder, the upload engine and the runner's API client against the
// fake service, with state under `dir`. `uploaded` turns true when the
// service has a recording.
struct RecorderHarness {
  RecorderHarness(const QString& dir, const FakeServiceProcess& service)
      : settings(dir + "/settings.json"),
        client(settings, keychain),
        storage(dir),
        uploads(client, storage, center, dir + "/chunks"),
        sound(QStringLiteral("recorder-bench")) {
    client.configure(service.apiBaseUrl(), QStringLiteral("demo-token"));
    QObject::connect(&center, &runner::UploadNotificationCenter::posted, [this](const QString& name, const QVariantMap&) {
      if (name == runner::kMacUploadCompleted) uploaded = true;
    });
    runner::MacRecorderManager::Environment env;
    env.soundServer = &sound;
    env.notifications = &center;
    env.isApiConfigured = [] { return true; };
    env.makeNativeUploadDelegate = [this](runner::MacUploadSourceType source, std::optional<QString> tempFileId) {
      auto adapter = std::make_shared<runner::NativeUploadAdapter>(uploads, source);
      adapter->setTempFileId(tempFileId);
      return std::shared_ptr<runner::ChunkUploadDelegate>(adapter);
    };
    env.makeBackup = [dir] {
      return std::make_unique<runner::SegmentBackupManager>(
          runner::SegmentBackupLocations{dir + "/backup", std::nullopt, dir + "/tmp"});
    };
    recorder = std::make_unique<runner::MacRecorderManager>(env);
    if (!std::holds_alternative<runner::SelectedDisplay>(recorder->selectScreenCaptureContent())) qFatal("no display");
  }

  // A chunked screen recording into `path`, uploaded while it records.
  runner::RecordingStartRequest screenRequest(const QString& path) const {
    runner::RecordingStartRequest request;
    request.filePath = path;
    request.config = {{"recordingMode", "screen_with_audio"}};
    request.teamId = QStringLiteral("team_1");
    request.folderId = QStringLiteral("folder_1");
    request.fileName = QStringLiteral("Bench");
    return request;
  }

  runner::RunnerSettings settings;
  testsupport::InstantSecureStore keychain;
  runner::MacNativeApiClient client;
  runner::UploadNotificationCenter center;
  runner::MacNativeUploadSessionStorage storage;
  runner::MacNativeBackgroundUploadManager uploads;
  platform::capture::PulseConnection sound;
  std::unique_ptr<runner::MacRecorderManager> recorder;
  bool uploaded = false;
};

// A moving 1080p24 picture on the display while it lives.
class MovingScreen {
 public:
  MovingScreen() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SDL_AUDIODRIVER", "dummy");
    // SDL's own renderer: the GL one runs Mesa's software rasteriser on eight
    // threads, over a third of the machine, beside the recorder.
    environment.insert("SDL_RENDER_DRIVER", "software");
    player_.setProcessEnvironment(environment);
    player_.start("ffplay", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=24", "-fs", "-an"});
    runEventsUntil(1500);
  }
  ~MovingScreen() {
    player_.kill();
    player_.waitForFinished();
  }

 private:
  QProcess player_;
};

// The benchmarks' main: an application object, the recorder's own log lines off.
inline int runRecorderBenchmarks(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QLoggingCategory::setFilterRules(QStringLiteral("com.vantrel.recorder.*=false"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchsupport

// Trials of the recording path under faults: the recording program killed
// (SIGKILL) at three moments and launched again on its folder, and the
// service frozen or killed and restarted while a recording runs. Each trial
// records the moving test screen on the test display against a fake service
// of its own, and judges the outcome by what the service holds.
#include "FakeService.h"
#include "PrivateDisplay.h"
#include "TestWait.h"
#include "TrialRig.h"

#include "runner/upload/MacNativeBackgroundUploadManager.h"
#include "runner/upload/MacNativeUploadSessionStorage.h"
#include "runner/upload/UploadNotificationCenter.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using testsupport::FakeService;

// The chunk writer cuts the stream into segments of about this length; a
// kill may lose the one being written.
constexpr double kSegmentSeconds = 10.0;
// Start-up of the capture and the last frames' encode.
constexpr double kSlackSeconds = 2.0;
constexpr int kLongWaitMs = 240000;

struct Media {
  int frames = -1;
  double duration = -1;
  QString errors;
};

// Frames of the video track (every packet decoded) and the file's length.
Media probe(const QString& path) {
  QProcess ffprobe;
  ffprobe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                            "stream=nb_read_frames:format=duration", "-of", "json", path});
  ffprobe.waitForFinished(120000);
  const QJsonObject root = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
  Media m;
  m.errors = QString::fromUtf8(ffprobe.readAllStandardError()).trimmed();
  const QJsonArray streams = root.value("streams").toArray();
  if (!streams.isEmpty()) m.frames = streams.at(0).toObject().value("nb_read_frames").toString().toInt();
  m.duration = root.value("format").toObject().value("duration").toString().toDouble();
  return m;
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void pause(int ms) { testsupport::waitUntil([] { return false; }, ms); }

// The recordings the trials made: the library's files of the trials' team,
// once the service has measured them.
QJsonArray recordingsOnService(FakeService& service) {
  testsupport::waitUntil(
      [&] {
        const auto pending = service.request("GET", "/__control/media/pending");
        return QJsonDocument::fromJson(pending.body).object().value("pending").toArray().isEmpty();
      },
      60000);
  QJsonArray out;
  const QJsonObject state = QJsonDocument::fromJson(service.request("GET", "/__control/state").body).object();
  for (const QJsonValue& f : state.value("files").toArray()) {
    if (f.toObject().value("teamId") == "team_1") out.append(f);
  }
  return out;
}

QByteArray uploadedBytes(FakeService& service, const QString& fileId) {
  const auto answer = service.request("GET", "/__control/multipart/" + fileId + "/file");
  return answer.status == 200 ? answer.body : QByteArray();
}

// The trial program, line by line.
class TrialProcess {
 public:
  void start(const QStringList& arguments) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(RECORDING_TRIAL_PROGRAM), arguments);
  }
  // The first line starting with prefix, or none when the program ended or the time ran out.
  std::optional<QString> waitFor(const QString& prefix, int timeoutMs) {
    std::optional<QString> found;
    testsupport::waitUntil(
        [&] {
          while (process_.canReadLine()) {
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            lines_ << line;
            if (line.startsWith(prefix)) {
              found = line;
              return true;
            }
          }
          return process_.state() == QProcess::NotRunning && !process_.canReadLine();
        },
        timeoutMs);
    return found;
  }
  void kill() {
    ::kill(pid_t(process_.processId()), SIGKILL);
    process_.waitForFinished(10000);
  }
  bool finish(int timeoutMs) { return process_.waitForFinished(timeoutMs) && process_.exitCode() == 0; }
  QStringList lines() {
    while (process_.canReadLine()) lines_ << QString::fromUtf8(process_.readLine()).trimmed();
    return lines_;
  }

 private:
  QProcess process_;
  QStringList lines_;
};

// The trials' own X server, for the whole program: what they play and record
// full screen never reaches the shared test display. The recording program,
// the player and the in-process grabber all connect to $DISPLAY.
class TrialDisplay : public ::testing::Environment {
 public:
  static QString& failure() {
    static QString reason;
    return reason;
  }
  void SetUp() override {
    display_ = std::make_unique<testsupport::PrivateDisplay>();
    if (display_->start()) {
      qputenv("DISPLAY", display_->name().toLocal8Bit());
    } else {
      failure() = display_->error();
    }
  }
  void TearDown() override { display_.reset(); }

 private:
  std::unique_ptr<testsupport::PrivateDisplay> display_;
};
[[maybe_unused]] ::testing::Environment* const trialDisplay = ::testing::AddGlobalTestEnvironment(new TrialDisplay);

// A moving screen for the grabber and a tone on the speakers, for every trial.
class RecordingTrials : public ::testing::Test {
 protected:
  QProcess movingScreen;
  QProcess tone;

  void SetUp() override {
    ASSERT_TRUE(TrialDisplay::failure().isEmpty()) << TrialDisplay::failure().toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SDL_AUDIODRIVER", "dummy");
    movingScreen.setProcessEnvironment(environment);
    movingScreen.start("ffplay", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=24", "-fs", "-an"});
    tone.start("ffmpeg", {"-v", "error", "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=600",
                          "-f", "pulse", "default"});
    pause(1500);
  }

  void TearDown() override {
    for (QProcess* p : {&movingScreen, &tone}) {
      p->kill();
      p->waitForFinished();
    }
  }
};

struct KillMoment {
  const char* name;
  int stopAfterSeconds;  // 0: the recording is never stopped
  QString killAfterLine;
  int killDelayMs;
};

// Killed at any moment, the relaunched runner rebuilds the recording from its
// backup and uploads it; at most the segment being written is lost, and the
// recording is on the service once.
// Three kills at random moments of the first 12 s (the seed is printed) and
// one during a stop; the in-process table over kill moments is in the
// recording recovery tests.
TEST_F(RecordingTrials, AKilledRecordingIsRebuiltAndUploadedAtTheNextLaunch) {
  const unsigned seed = unsigned(QDateTime::currentMSecsSinceEpoch());
  std::srand(seed);
  std::vector<KillMoment> moments;
  for (int i = 0; i < 3; ++i) moments.push_back({"at a random moment", 0, "STARTED", 1000 + std::rand() % 11000});
  moments.push_back({"while it stops", 6, "STOPPING", 300});
  RecordProperty("seed", int(seed & 0x7fffffff));
  for (const KillMoment& moment : moments) {
    SCOPED_TRACE(std::string(moment.name) + " " + std::to_string(moment.killDelayMs) + " ms, seed " + std::to_string(seed));
    FakeService service;
    ASSERT_TRUE(service.start());
    QTemporaryDir folder;

    TrialProcess recording;
    recording.start({"record", service.apiBaseUrl(), folder.path(), QString::number(moment.stopAfterSeconds)});
    ASSERT_TRUE(recording.waitFor("STARTED", 60000)) << recording.lines().join('\n').toStdString();
    QElapsedTimer recorded;
    recorded.start();
    if (moment.killAfterLine != "STARTED") {
      ASSERT_TRUE(recording.waitFor(moment.killAfterLine, 60000));
    }
    pause(moment.killDelayMs);
    const double secondsRecorded =
        moment.stopAfterSeconds > 0 ? moment.stopAfterSeconds : recorded.elapsed() / 1000.0;
    recording.kill();

    TrialProcess relaunch;
    relaunch.start({"recover", service.apiBaseUrl(), folder.path()});
    ASSERT_TRUE(relaunch.finish(kLongWaitMs)) << relaunch.lines().join('\n').toStdString();
    const QStringList said = relaunch.lines();
    SCOPED_TRACE(said.join(" | ").toStdString());
    EXPECT_TRUE(said.filter("UPLOAD_FAILED").isEmpty());

    const QJsonArray onService = recordingsOnService(service);
    if (secondsRecorded > kSegmentSeconds + kSlackSeconds) {
      ASSERT_EQ(onService.size(), 1) << "the recording, once";
    } else {
      ASSERT_LE(onService.size(), 1) << "at most the recording, once";
      if (onService.isEmpty()) continue;
    }
    const QJsonObject file = onService.at(0).toObject();
    EXPECT_GE(file.value("duration").toDouble(), secondsRecorded - kSegmentSeconds - kSlackSeconds);

    // What the relaunch rebuilt is what the service holds.
    const QStringList recovered = said.filter(QRegularExpression("^RECOVERED "));
    const QStringList uploaded = said.filter(QRegularExpression("^UPLOADED "));
    if (!uploaded.isEmpty()) {
      ASSERT_EQ(recovered.size(), 1);
      EXPECT_EQ(uploaded.at(0).section(' ', 1), file.value("id").toString());
      const QString rebuilt = recovered.at(0).section(' ', 1, 1);
      EXPECT_EQ(QCryptographicHash::hash(uploadedBytes(service, file.value("id").toString()), QCryptographicHash::Md5),
                QCryptographicHash::hash(readAll(rebuilt), QCryptographicHash::Md5));
      const Media m = probe(rebuilt);
      EXPECT_TRUE(m.errors.isEmpty()) << m.errors.toStdString();
      EXPECT_GT(m.frames, 0);
    }
  }
}

// The relaunch finishes the upload the killed recording had opened from the
// file rebuilt from its backup: the parts already stored stay and only the
// rest go up, the service's file is the rebuilt file, and no open upload and
// no stored parts are left behind.
TEST_F(RecordingTrials, AKilledRecordingsOpenUploadIsFinishedAtTheNextLaunchWithThePartsAlreadyStored) {
  FakeService service;
  ASSERT_TRUE(service.start());
  QTemporaryDir folder;
  TrialProcess recording;
  recording.start({"record", service.apiBaseUrl(), folder.path(), "0"});
  const auto session = recording.waitFor("SESSION", 60000);
  ASSERT_TRUE(session) << recording.lines().join('\n').toStdString();
  const QString fileId = session->section(' ', 1);
  const auto upload = [&] {
    return QJsonDocument::fromJson(service.request("GET", "/__control/multipart/" + fileId).body).object();
  };
  // A part the runner has recorded as stored, so the relaunch knows it.
  runner::MacNativeUploadSessionStorage store(folder.path());
  const auto recordedParts = [&] {
    for (const auto& s : store.loadAllSessions()) {
      if (s.fileId == fileId) return s.uploadedParts.size();
    }
    return qsizetype(0);
  };
  ASSERT_TRUE(testsupport::waitUntil([&] { return recordedParts() > 0; }, 120000)) << "a part is stored";
  recording.kill();
  const int urlsBefore = upload().value("urlsIssued").toInt();

  TrialProcess relaunch;
  relaunch.start({"recover", service.apiBaseUrl(), folder.path()});
  ASSERT_TRUE(relaunch.finish(kLongWaitMs)) << relaunch.lines().join('\n').toStdString();
  const QStringList said = relaunch.lines();
  SCOPED_TRACE(said.join(" | ").toStdString());
  EXPECT_EQ(said.filter("FINISHED_EARLIER_UPLOAD " + fileId).size(), 1);
  const QJsonObject finished = upload();
  EXPECT_EQ(finished.value("state").toString(), "finalized");
  const QStringList recovered = said.filter(QRegularExpression("^RECOVERED "));
  ASSERT_EQ(recovered.size(), 1);
  const QByteArray rebuilt = readAll(recovered.at(0).section(' ', 1, 1));
  const qint64 parts = (rebuilt.size() + runner::MacNativeBackgroundUploadManager::kPartSize - 1) /
                       runner::MacNativeBackgroundUploadManager::kPartSize;
  EXPECT_LT(finished.value("urlsIssued").toInt() - urlsBefore, parts) << "a stored part was not sent again";
  EXPECT_EQ(QCryptographicHash::hash(uploadedBytes(service, fileId), QCryptographicHash::Md5),
            QCryptographicHash::hash(rebuilt, QCryptographicHash::Md5));
  EXPECT_EQ(recordingsOnService(service).size(), 1) << "the recording, once";
  EXPECT_TRUE(QDir(service.stateFolder() + "/multipart").entryList({"upload_*"}, QDir::Dirs).isEmpty())
      << "its stored parts are removed";
}

struct ServiceFault {
  const char* name;  // the case's name
  std::function<void(FakeService&)> during;  // while the recording runs
};
void PrintTo(const ServiceFault& fault, std::ostream* os) { *os << fault.name; }

// One case per fault, so that CTest runs the two minute-long trials side by side.
class RecordingTrialsOutage : public RecordingTrials, public ::testing::WithParamInterface<ServiceFault> {};

const ServiceFault kServiceFaults[] = {
    {"frozen_for_20s",
     [](FakeService& s) {
       s.freeze();
       pause(20000);
       s.thaw();
     }},
    {"killed_and_restarted_after_5s",
     [](FakeService& s) {
       s.halt(FakeService::Ending::kill);
       pause(5000);
       ASSERT_TRUE(s.restart());
     }},
};

// The service stops answering for a while during a recording: the upload
// goes on afterwards, and the service's file is the local recording, every
// frame once.
TEST_P(RecordingTrialsOutage, TheUploadOutlastsAServiceThatFreezesOrRestarts) {
  const ServiceFault& fault = GetParam();
  FakeService service;
  ASSERT_TRUE(service.start());
  QTemporaryDir folder;
  recordingtrials::TrialRig rig(folder.path(), service.apiBaseUrl());

  const auto started = rig.startRecording("trial");
  ASSERT_TRUE(started && started->isSuccess()) << started->message.value_or("").toStdString();
  // The fault comes as the first part leaves.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        const auto session = rig.uploads().activeSession();
        if (!session) return false;
        const auto upload = service.request("GET", "/__control/multipart/" + session->fileId);
        return QJsonDocument::fromJson(upload.body).object().value("urlsIssued").toInt() >= 1;
      },
      120000));
  fault.during(service);
  pause(8000);
  const auto stopped = rig.stopRecording();
  ASSERT_TRUE(stopped && stopped->isSuccess()) << (stopped ? stopped->message.value_or("").toStdString() : "");
  const QString fileId = stopped->value.toMap().value("nativeUploadFileId").toString();
  ASSERT_FALSE(fileId.isEmpty());
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return rig.hasHeard(runner::kMacUploadCompleted) || rig.hasHeard(runner::kMacUploadFailed); },
      kLongWaitMs));
  EXPECT_TRUE(rig.hasHeard(runner::kMacUploadCompleted));
  EXPECT_FALSE(rig.hasHeard(runner::kMacUploadFailed));

  const QJsonArray onService = recordingsOnService(service);
  ASSERT_EQ(onService.size(), 1) << "the recording, once";
  EXPECT_EQ(onService.at(0).toObject().value("id").toString(), fileId);
  const QString uploadedCopy = folder.filePath("on_service.mp4");
  ASSERT_TRUE(writeAll(uploadedCopy, uploadedBytes(service, fileId)));
  const Media local = probe(rig.localPath("trial"));
  const Media remote = probe(uploadedCopy);
  EXPECT_TRUE(remote.errors.isEmpty()) << remote.errors.toStdString();
  EXPECT_GT(local.frames, 0);
  EXPECT_EQ(remote.frames, local.frames);
  EXPECT_NEAR(remote.duration, local.duration, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Faults, RecordingTrialsOutage, ::testing::ValuesIn(kServiceFaults),
                         [](const ::testing::TestParamInfo<ServiceFault>& info) { return std::string(info.param.name); });

}  // namespace

/*
 * Builds a real recorder manager around scripted parts for tests that must not depend on real
 * audio recording or a real upload service. The manager gets its helpers from callbacks in an
 * environment, and these return fakes that the fixture can still reach. The audio recorder fake
 * belongs to the manager, so its script and its records live in a shared object held by both
 * sides. A test adjusts the fixture's fields, calls the start and stop helpers, and reads back
 * what the fakes noted.
 */
#pragma once

#include "platform/capture/PulseConnection.h"
#include "runner/backup/SegmentBackupManager.h"
#include "runner/recording/AudioOnlyRecorder.h"
#include "runner/recording/MacRecorderManager.h"
#include "runner/upload/UploadNotificationCenter.h"
#include "timing/VirtualClock.h"

#include "../chunk_writers/FakeChunkUploadDelegate.h"
#include "TestWait.h"

#include <QCoroFuture>
#include <QFile>
#include <QProcess>
#include <QPromise>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <vector>




namespace recorder_tests {
using namespace runner;

// An audio-only recorder whose start and stop can be held until the test lets them go.
class FakeAudioOnlyRecorder : public AudioOnlyRecorder {
 public:
  // Outlives the recorders made from it, so a test can read lastConfig or made after the manager
  // has let a recorder go.
  struct Shared {
    int made = 0;
    std::optional<AudioOnlyRecorderConfig> lastConfig;
    bool holdStart = false;
    // Null until a held start has got as far as suspending. Tests wait for it to appear before
    // they finish it.
    std::shared_ptr<QPromise<void>> release;
    bool holdStop = false;
    std::shared_ptr<QPromise<void>> stopRelease;
    std::optional<AudioOnlyRecorderError> startError;
    AudioOnlyStopResult stopResult = AudioOnlyRecording{QStringLiteral("/tmp/mixed.m4a")};
  };
  explicit FakeAudioOnlyRecorder(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  QCoro::Task<std::optional<AudioOnlyRecorderError>> start(AudioOnlyRecorderConfig config) override {
    // Noted before the hold and before any error, so it is there for held and failed starts as
    // well.
    shared_->lastConfig = config;
    if (shared_->holdStart) {
      shared_->release = std::make_shared<QPromise<void>>();
      shared_->release->start();
      co_await shared_->release->future();
    }
    // Read after the hold, so an error set while the start is suspended still takes effect.
    recording_ = !shared_->startError;
    co_return shared_->startError;
  }
  QCoro::Task<AudioOnlyStopResult> stop() override {
    // Cleared before the hold: while a stop is held, the recorder already says that it isn't
    // recording.
    recording_ = false;
    if (shared_->holdStop) {
      shared_->stopRelease = std::make_shared<QPromise<void>>();
      shared_->stopRelease->start();
      co_await shared_->stopRelease->future();
    }
    AudioOnlyStopResult result = shared_->stopResult;  // a copy: the shared answer serves every stop
    co_return result;
  }
  // Apart from isRecording the values are fixed, so a test can recognise them in the manager's
  // status.
  QVariantMap status() const override {
    return {{QStringLiteral("isRecording"), recording_},
            {QStringLiteral("duration"), 2.5},
            {QStringLiteral("isPostProcessing"), true},
            {QStringLiteral("postProcessingProgress"), 0.25}};
  }
  bool isRecording() const override { return recording_; }

 private:
  std::shared_ptr<Shared> shared_;
  bool recording_ = false;
};

class RecorderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    audio_ = std::make_shared<FakeAudioOnlyRecorder::Shared>();
  }

  // Made on first use. The sound server is copied into the environment then, so a later change to
  // soundServer_ has no effect, while the callbacks read the fixture's flags whenever they are
  // called.
  MacRecorderManager& manager() {
    if (!manager_) {
      MacRecorderManager::Environment env;
      env.soundServer = soundServer_;
      env.notifications = &notifications_;
      env.isApiConfigured = [this] { return apiConfigured_; };
      env.makeNativeUploadDelegate = [this](MacUploadSourceType source, std::optional<QString> tempFileId) {
        autoDelegate_ = std::make_shared<FakeChunkUploadDelegate>();
        // With the hold set no answer is prepared, so the opening of the upload stays pending
        // until the test supplies one.
        if (!holdUploadOpen_) autoDelegate_->initAnswer = runner::InitializeUploadResponse{QStringLiteral("file-1")};
        autoDelegate_->answerPartsAtOnce = true;
        autoDelegate_->temporaryFileId = tempFileId;
        autoSource_ = source;
        return std::shared_ptr<ChunkUploadDelegate>(autoDelegate_);
      };
      // Any delegate counts as having the id file-1, including one a test passed in itself;
      // without a delegate there is no id.
      env.nativeUploadFileId = [](const ChunkUploadDelegate* d) -> std::optional<QString> {
        return d ? std::optional<QString>(QStringLiteral("file-1")) : std::nullopt;
      };
      env.makeAudioOnlyRecorder = [this] {
        ++audio_->made;
        return std::make_unique<FakeAudioOnlyRecorder>(audio_);
      };
      env.makeBackup = [this] {
        return std::make_unique<SegmentBackupManager>(SegmentBackupLocations{dir_.filePath("backup"), std::nullopt, dir_.filePath("tmp")});
      };
      manager_ = std::make_unique<MacRecorderManager>(env);
    }
    return *manager_;
  }

  // With ids set, the request names a team, a folder and a file, which the audio path needs before
  // it hands over an upload delegate.
  RecordingStartRequest request(const QString& mode, bool ids = false) {
    RecordingStartRequest r;
    r.filePath = dir_.filePath("rec_1.mp4");
    r.config = {{QStringLiteral("recordingMode"), mode}};
    if (ids) {
      r.teamId = QStringLiteral("team");
      r.folderId = QStringLiteral("folder");
      r.fileName = QStringLiteral("Recording 1");
    }
    r.tempFileId = QStringLiteral("pending_X");
    return r;
  }

  // Blocks until the task is done, so a start or stop that the test holds has to be called on the
  // manager directly.
  std::optional<RecordingError> start(RecordingStartRequest r) { return QCoro::waitFor(manager().startMacRecording(r)); }
  StopRecordingOutcome stop() { return QCoro::waitFor(manager().stopMacRecording()); }

  QTemporaryDir dir_;
  platform::capture::PulseConnection sound_{QStringLiteral("recorder-tests")};
  // The server the recorder records from; set before the first manager().
  platform::capture::PulseConnection* soundServer_ = &sound_;
  UploadNotificationCenter notifications_;
  bool apiConfigured_ = false;
  // The service answers the opening of an upload only when the test does.
  bool holdUploadOpen_ = false;
  std::shared_ptr<FakeChunkUploadDelegate> autoDelegate_;
  std::optional<MacUploadSourceType> autoSource_;
  std::shared_ptr<FakeAudioOnlyRecorder::Shared> audio_;
  // Declared last and so destroyed first, while the notifications, the sound connection and the
  // fields its callbacks use still exist.
  std::unique_ptr<MacRecorderManager> manager_;
};

}  // namespace recorder_tests

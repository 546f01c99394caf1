#pragma once

#include "InstantSecureStore.h"

#include "engine/BinaryMessenger.h"
#include "engine/MethodResponse.h"
#include "platform/capture/PulseConnection.h"
#include "runner/backup/SegmentBackupLocations.h"
#include "runner/support/RunnerSettings.h"
#include "runner/upload/MacNativeApiClient.h"
#include "runner/upload/UploadNotificationCenter.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

namespace runner {
class MacNativeBackgroundUploadManager;
class MacNativeUploadSessionStorage;
class MacRecorderChannel;
class MacRecorderManager;
class RecordingRecoveryChannel;
class ScreenCaptureChannel;
}  // namespace runner

namespace recordingtrials {

// The runner's recording path as the composition root wires it, with every
// file it keeps (settings, upload sessions, part files, segment backups,
// rebuilt recordings) under one folder, the recovery channel included, so that a second process on the same
// folder is the relaunched runner. Main thread only.
class TrialRig {
 public:
  TrialRig(const QString& folder, const QString& apiBaseUrl);
  ~TrialRig();

  // A screen recording with system audio into <folder>/<name>.mp4, through
  // the recorder channel as the app starts one.
  std::optional<engine::MethodResponse> startRecording(const QString& name);
  std::optional<engine::MethodResponse> stopRecording();

  runner::MacNativeBackgroundUploadManager& uploads() { return *uploads_; }
  // A call on the runner's channels as the app makes it.
  std::optional<engine::MethodResponse> call(const char* channel, const char* method, const QVariant& arguments = {});
  runner::SegmentBackupLocations backupLocations() const;
  QString localPath(const QString& name) const;
  // Upload notifications heard so far, in order.
  const std::vector<QString>& heard() const { return heard_; }
  bool hasHeard(const char* name) const;

 private:

  QString folder_;
  runner::RunnerSettings settings_;
  testsupport::InstantSecureStore keychain_;
  runner::MacNativeApiClient client_;
  runner::UploadNotificationCenter notifications_;
  std::unique_ptr<runner::MacNativeUploadSessionStorage> storage_;
  std::unique_ptr<runner::MacNativeBackgroundUploadManager> uploads_;
  platform::capture::PulseConnection sound_;
  std::unique_ptr<runner::MacRecorderManager> recorder_;
  engine::BinaryMessenger messenger_;
  std::unique_ptr<runner::MacRecorderChannel> recorderChannel_;
  std::unique_ptr<runner::ScreenCaptureChannel> screenChannel_;
  std::unique_ptr<runner::RecordingRecoveryChannel> recoveryChannel_;
  std::vector<QString> heard_;
};

}  // namespace recordingtrials

#pragma once

#include "native/RecordingRecoveryChannel.h"

#include "engine/BinaryMessenger.h"

#include <QVariant>

namespace app {

// The runner's recording-recovery channel. Every call raises
// NativeCallError when the runner answers with an error or does not know
// the method.
class RecordingRecoveryClient : public RecordingRecoveryChannel {
 public:
  explicit RecordingRecoveryClient(const engine::BinaryMessenger::Endpoint& messenger);

  // {"recordingId": id}.
  QCoro::Task<std::optional<RecoveredRecording>> recoverRecording(QString recordingId) override;
  // {"recordingId": id}.
  QCoro::Task<> cleanupRecording(QString recordingId) override;
  // {"recordingId": id}; the answer {"fileId": id} or null.
  QCoro::Task<std::optional<QString>> finishInterruptedUpload(QString recordingId) override;
  // The runner's answer as it came: a list of maps, one per backup on disk.
  QCoro::Task<QVariant> getIncompleteRecordings();
  // {"days": days}: the runner drops older backups, then all but its newest few.
  QCoro::Task<> cleanupOldRecordings(int days);

 private:
  QCoro::Task<QVariant> call(QString method, QVariant arguments);

  const engine::BinaryMessenger::Endpoint& messenger_;
};

}  // namespace app

#pragma once

#include "features/library/pending/RecordingRecoveryChannel.h"

#include "engine/BinaryMessenger.h"

namespace app {

// The runner's recording-recovery channel, each call with the argument map
// {"recordingId": id}.
class RecordingRecoveryClient : public RecordingRecoveryChannel {
 public:
  explicit RecordingRecoveryClient(const engine::BinaryMessenger::Endpoint& messenger);

  QCoro::Task<std::optional<QString>> recoverRecording(QString recordingId) override;
  QCoro::Task<> cleanupRecording(QString recordingId) override;

 private:
  const engine::BinaryMessenger::Endpoint& messenger_;
};

}  // namespace app

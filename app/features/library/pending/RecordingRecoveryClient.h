#pragma once

#include "features/library/pending/RecordingRecoveryChannel.h"

#include "engine/BinaryMessenger.h"

namespace app {

// The runner's "io.vantrel.app.recording_recovery" channel, each call with
// the argument map {"recordingId": id}.
class RecordingRecoveryClient : public RecordingRecoveryChannel {
 public:
  static constexpr const char* kChannel = "io.vantrel.app.recording_recovery";

  explicit RecordingRecoveryClient(const engine::BinaryMessenger::Endpoint& messenger);

  QCoro::Task<std::optional<QString>> recoverRecording(QString recordingId) override;
  QCoro::Task<> cleanupRecording(QString recordingId) override;

 private:
  const engine::BinaryMessenger::Endpoint& messenger_;
};

}  // namespace app

#pragma once

#include "runner/backup/SegmentBackupLocations.h"
#include "runner/channels/MethodChannelHandler.h"

namespace runner {

// Lists the segment backups that interrupted recordings left, rebuilds one
// into a playable file, and drops them. "recoverRecording" answers null when
// nothing could be rebuilt, else {"path", "partial", "missingSeconds"}.
// Thread: main thread; a rebuild runs on a thread of its own and is answered
// when it is done.
class RecordingRecoveryChannel : public MethodChannelHandler {
 public:
  RecordingRecoveryChannel(const engine::BinaryMessenger::Endpoint& messenger, SegmentBackupLocations locations);

 private:
  void recover(QString id, engine::MethodResult result);

  SegmentBackupLocations locations_;
};

}  // namespace runner

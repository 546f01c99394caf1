#pragma once

#include "runner/channels/MethodChannelHandler.h"

namespace runner {

// Listing and rebuilding interrupted recordings; its methods come with the segment backup.
// Thread: main thread.
class RecordingRecoveryChannel : public MethodChannelHandler {
 public:
  explicit RecordingRecoveryChannel(const engine::BinaryMessenger::Endpoint& messenger);
};

}  // namespace runner

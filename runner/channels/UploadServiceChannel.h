#pragma once

#include "runner/channels/MethodChannelHandler.h"

namespace runner {

// The app's upload service asks the runner here; its methods come with the runner's upload service.
// Thread: main thread.
class UploadServiceChannel : public MethodChannelHandler {
 public:
  explicit UploadServiceChannel(const engine::BinaryMessenger::Endpoint& messenger);
};

}  // namespace runner

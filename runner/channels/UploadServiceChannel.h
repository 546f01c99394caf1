#pragma once

#include "runner/channels/MethodChannelHandler.h"

namespace runner {

// The app's upload service asks the runner here; the runner only notes the
// two requests it knows (the uploads themselves go through the upload
// configuration channel). Thread: main thread.
class UploadServiceChannel : public MethodChannelHandler {
 public:
  explicit UploadServiceChannel(const engine::BinaryMessenger::Endpoint& messenger);
};

}  // namespace runner

#pragma once

#include "runner/channels/MethodChannelHandler.h"

namespace runner {

// The upload engine's base URL and token from the app; its methods come with the upload engine.
// Thread: main thread.
class NativeUploadConfigChannel : public MethodChannelHandler {
 public:
  explicit NativeUploadConfigChannel(const engine::BinaryMessenger::Endpoint& messenger);
};

}  // namespace runner

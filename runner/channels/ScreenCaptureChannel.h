#pragma once

#include "runner/channels/MethodChannelHandler.h"

namespace runner {

// The choice of the screen content to record; its methods come with the recorder.
// Thread: main thread.
class ScreenCaptureChannel : public MethodChannelHandler {
 public:
  explicit ScreenCaptureChannel(const engine::BinaryMessenger::Endpoint& messenger);
};

}  // namespace runner

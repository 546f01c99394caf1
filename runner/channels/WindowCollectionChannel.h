#pragma once

#include "runner/channels/MethodChannelHandler.h"

namespace runner {

// The list of open windows; its methods come with the window list.
// Thread: main thread.
class WindowCollectionChannel : public MethodChannelHandler {
 public:
  explicit WindowCollectionChannel(const engine::BinaryMessenger::Endpoint& messenger);
};

}  // namespace runner

#pragma once

#include "runner/channels/MethodChannelHandler.h"

namespace runner {

// Permission checks and requests; its methods come with the permission services.
// Thread: main thread.
class PermissionsChannel : public MethodChannelHandler {
 public:
  explicit PermissionsChannel(const engine::BinaryMessenger::Endpoint& messenger);
};

}  // namespace runner

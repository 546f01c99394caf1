#pragma once

#include "runner/channels/MethodChannelHandler.h"

namespace runner {

// Desktop notifications asked for by the app; its methods come with the notification channel.
// Thread: main thread.
class NativeNotificationChannel : public MethodChannelHandler {
 public:
  explicit NativeNotificationChannel(const engine::BinaryMessenger::Endpoint& messenger);
};

}  // namespace runner

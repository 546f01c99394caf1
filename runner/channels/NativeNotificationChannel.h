#pragma once

#include "runner/channels/MethodChannelHandler.h"

#include <functional>

namespace runner {

class NotificationPoster;

// Desktop notifications asked for by the app, posted through the application
// delegate (a NotificationPoster). Thread: main thread.
class NativeNotificationChannel : public MethodChannelHandler {
 public:
  // The delegate of the moment; null while the application has none.
  using DelegateLookup = std::function<NotificationPoster*()>;

  NativeNotificationChannel(const engine::BinaryMessenger::Endpoint& messenger, DelegateLookup delegate);

 private:
  void showNotification(const engine::MethodCall& call, const engine::MethodResult& result) const;

  DelegateLookup delegate_;
};

}  // namespace runner

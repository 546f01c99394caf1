#pragma once

#include "platform/notifications/UserNotificationCenter.h"

namespace platform {

// org.freedesktop.Notifications on the session bus.
class FreedesktopNotificationCenter : public UserNotificationCenter {
 public:
  void add(const NotificationRequest& request,
           std::function<void(const std::optional<QString>& error)> completion) override;
};

}  // namespace platform

#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace platform {

struct NotificationRequest {
  QString identifier;
  QString title;
  QString body;
  bool defaultSound = true;
};

// Delivers user notifications at once (no trigger). The completion gets an
// error text when the notification could not be added; it may run on any thread.
class UserNotificationCenter {
 public:
  virtual ~UserNotificationCenter() = default;
  virtual void add(const NotificationRequest& request,
                   std::function<void(const std::optional<QString>& error)> completion) = 0;

  // The desktop's notification service (freedesktop notifications over D-Bus).
  static UserNotificationCenter& current();
};

}  // namespace platform

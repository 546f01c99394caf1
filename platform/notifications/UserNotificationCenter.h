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
  // With a payload the notification can be clicked: the tap handler gets it back.
  std::optional<QString> payload;
};

// Delivers user notifications at once (no trigger). The completion gets an
// error text when the notification could not be added; it may run on any thread.
class UserNotificationCenter {
 public:
  // Gets the payload of a clicked notification that this center posted, on
  // the thread that set the handler.
  using TapHandler = std::function<void(const QString& payload)>;

  virtual ~UserNotificationCenter() = default;
  virtual void add(const NotificationRequest& request,
                   std::function<void(const std::optional<QString>& error)> completion) = 0;
  // Replaces the handler; an empty one ignores taps. A center that cannot
  // report clicks keeps none.
  virtual void setTapHandler(TapHandler handler) { (void)handler; }

  // The desktop's notification service (freedesktop notifications over D-Bus).
  static UserNotificationCenter& current();
};

}  // namespace platform

#pragma once

#include <QString>

namespace runner {

// Where the notification channel posts a desktop notification: the
// application delegate implements it. Thread: main thread.
class NotificationPoster {
 public:
  virtual ~NotificationPoster() = default;
  virtual void showNativeNotification(const QString& title, const QString& body) = 0;
};

}  // namespace runner

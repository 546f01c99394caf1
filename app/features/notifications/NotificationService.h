#pragma once

#include <QCoroTask>
#include <QString>

namespace platform {
class UserNotificationCenter;
}

namespace app {

class RootNavigator;

// Local notifications: set up at start-up without asking for anything, and
// a tap on one turns into navigation ("transcription_ready" opens that
// recording). Taps before a successful initialize() have no effect.
// A click on a notification posted with a payload reaches handleTap()
// through the platform's notification centre.
class NotificationService {
 public:
  // The desktop's notification centre.
  NotificationService();
  explicit NotificationService(platform::UserNotificationCenter& center);
  ~NotificationService();
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  // The app-wide instance.
  static NotificationService& shared();

  // The root view sets it once it exists; taps need it.
  void setNavigator(RootNavigator* navigator) { navigator_ = navigator; }

  // Never posts, never prompts; failures are logged, not raised.
  QCoro::Task<> initialize();
  bool isInitialized() const { return initialized_; }

  // Posts a notification whose click hands `payload` to handleTap().
  void show(const QString& title, const QString& body, const QString& payload);

  // Where the notification layer delivers a tap with the notification's payload.
  void handleTap(const QString& payload, bool inBackground = false);
  // Acts on a tapped notification's payload (JSON object text).
  void onSelectNotification(const QString& payload);

 private:
  platform::UserNotificationCenter& center_;
  RootNavigator* navigator_ = nullptr;
  bool initialized_ = false;
};

}  // namespace app

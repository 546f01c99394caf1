#pragma once

#include <QCoroTask>
#include <QString>

namespace app {

class RootNavigator;

// Local notifications: set up at start-up without asking for anything, and
// a tap on one turns into navigation ("transcription_ready" opens that
// recording). Taps before a successful initialize() have no effect.
// Notifications themselves are posted by the runner through the platform's
// notification centre; the tap of one reaches handleTap().
class NotificationService {
 public:
  NotificationService() = default;

  // The app-wide instance.
  static NotificationService& shared();

  // The root view sets it once it exists; taps need it.
  void setNavigator(RootNavigator* navigator) { navigator_ = navigator; }

  // Never posts, never prompts; failures are logged, not raised.
  QCoro::Task<> initialize();
  bool isInitialized() const { return initialized_; }

  // Where the notification layer delivers a tap with the notification's payload.
  void handleTap(const QString& payload, bool inBackground = false);
  // Acts on a tapped notification's payload (JSON object text).
  void onSelectNotification(const QString& payload);

 private:
  RootNavigator* navigator_ = nullptr;
  bool initialized_ = false;
};

}  // namespace app

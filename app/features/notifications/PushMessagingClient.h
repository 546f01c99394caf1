#pragma once

#include "features/notifications/NotificationAuthorizationStatus.h"
#include "features/notifications/NotificationPermissionRequest.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

namespace app {

// The platform's push-messaging and notification-permission client.
// Raises on failure.
class PushMessagingClient {
 public:
  virtual ~PushMessagingClient() = default;
  virtual QCoro::Task<NotificationAuthorizationStatus> requestPermission(NotificationPermissionRequest request) = 0;
  virtual QCoro::Task<NotificationAuthorizationStatus> authorizationStatus() = 0;
};

// Freedesktop notifications have no consent dialog: the answer is what this
// machine can do. The user's own switch in the preferences is denied; a
// notification server on the session bus (running or activatable) is
// authorized; no server is not determined. Asking changes nothing.
class DesktopPushMessagingClient : public PushMessagingClient {
 public:
  // The preference (bool) that turns the program's desktop notifications off.
  static inline const QString kSwitchedOffKey = QStringLiteral("desktopNotificationsOff");
  // Whole deadline of the bus queries.
  static constexpr std::chrono::milliseconds kBusDeadline{2000};

  // `switchedOff` reads the user's switch; `bus` names the D-Bus connection
  // to ask (the session bus by default).
  explicit DesktopPushMessagingClient(std::function<bool()> switchedOff, QString bus = QString());

  QCoro::Task<NotificationAuthorizationStatus> requestPermission(NotificationPermissionRequest request) override;
  QCoro::Task<NotificationAuthorizationStatus> authorizationStatus() override;

 private:
  QCoro::Task<bool> serverReachable();

  std::function<bool()> switchedOff_;
  QString bus_;
};

}  // namespace app

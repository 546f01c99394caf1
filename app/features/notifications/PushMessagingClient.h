#pragma once

#include "features/notifications/NotificationAuthorizationStatus.h"
#include "features/notifications/NotificationPermissionRequest.h"

#include <QCoroTask>

namespace app {

// The platform's push-messaging and notification-permission client.
// Raises on failure.
class PushMessagingClient {
 public:
  virtual ~PushMessagingClient() = default;
  virtual QCoro::Task<NotificationAuthorizationStatus> requestPermission(NotificationPermissionRequest request) = 0;
  virtual QCoro::Task<NotificationAuthorizationStatus> authorizationStatus() = 0;

  // The desktop's: freedesktop notifications need no consent of the user.
  static PushMessagingClient& desktop();
};

}  // namespace app

#pragma once

#include "features/notifications/NotificationAuthorizationStatus.h"
#include "features/notifications/NotificationSettings.h"
#include "features/notifications/PushMessage.h"

#include <QCoroTask>

namespace app {

class PushMessagingClient;

// The push-messaging wrapper: notification permission for the settings.
// Never raises.
class FirebaseMessagingService {
 public:
  explicit FirebaseMessagingService(PushMessagingClient& client);

  // Asks for alert, badge and sound; notDetermined when the request fails.
  QCoro::Task<NotificationAuthorizationStatus> requestPermission();
  // notDetermined when the client cannot tell.
  QCoro::Task<NotificationSettings> getNotificationSettings();

  // Run by the client for messages received while the app is not in front.
  static void onBackgroundMessage(const PushMessage& message);

 private:
  PushMessagingClient& client_;
};

}  // namespace app

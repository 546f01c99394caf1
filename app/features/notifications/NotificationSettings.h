/*
 * Carries the notification permission status, which is notDetermined until one is supplied.
 */
#pragma once

#include "features/notifications/NotificationAuthorizationStatus.h"

namespace app {

struct NotificationSettings {
  NotificationAuthorizationStatus authorizationStatus = NotificationAuthorizationStatus::notDetermined;
};

}  // namespace app

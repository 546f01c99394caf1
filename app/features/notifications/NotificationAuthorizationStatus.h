#pragma once

#include <QString>

namespace app {

enum class NotificationAuthorizationStatus { authorized, provisional, denied, notDetermined };

// "authorized", "provisional", "denied", "notDetermined".
QString notificationAuthorizationStatusName(NotificationAuthorizationStatus status);

}  // namespace app

/*
 * Maps each permission status to the fixed text used in log lines.
 */
#include "features/notifications/NotificationAuthorizationStatus.h"

namespace app {

QString notificationAuthorizationStatusName(NotificationAuthorizationStatus status) {
  switch (status) {
    case NotificationAuthorizationStatus::authorized: return QStringLiteral("authorized");
    case NotificationAuthorizationStatus::provisional: return QStringLiteral("provisional");
    case NotificationAuthorizationStatus::denied: return QStringLiteral("denied");
    // Leaves the switch for the shared return below, which also answers for a value outside the
    // enum.
    case NotificationAuthorizationStatus::notDetermined: break;
  }
  return QStringLiteral("notDetermined");
}

}  // namespace app

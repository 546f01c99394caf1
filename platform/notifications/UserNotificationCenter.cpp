/*
 * Builds the shared center on the first call; it lives on that caller's thread.
 */
#include "platform/notifications/UserNotificationCenter.h"

#include "platform/notifications/FreedesktopNotificationCenter.h"

namespace platform {

UserNotificationCenter& UserNotificationCenter::current() {
  static FreedesktopNotificationCenter center;
  return center;
}

}  // namespace platform

/*
 * Provides one shared instance whose sign-out step completes at once, doing nothing.
 */
#include "features/notifications/NotificationTokenService.h"

namespace app {

NotificationTokenService& NotificationTokenService::instance() {
  static NotificationTokenService service;
  return service;
}

QCoro::Task<> NotificationTokenService::signOut() { co_return; }

}  // namespace app

#pragma once

#include <QCoroTask>

namespace app {

// Push registration at sign-out. No push token is ever sent to the service
// from the desktop, so there is nothing to undo.
class NotificationTokenService {
 public:
  static NotificationTokenService& instance();

  QCoro::Task<> signOut();
};

}  // namespace app

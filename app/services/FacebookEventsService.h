#pragma once

#include <QCoroTask>

namespace app {

// The advertising-events wrapper; it has no client on this platform.
class FacebookEventsService {
 public:
  static QCoro::Task<> initialize();
  static QCoro::Task<> trackCompleteRegistration();
};

}  // namespace app

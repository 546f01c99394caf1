/*
 * Both calls write one log line and complete at once: no request is sent, no state is kept, and
 * trackCompleteRegistration gives the same warning whether or not initialize ran before it.
 */
#include "services/FacebookEventsService.h"

#include "utils/Logger.h"

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("FacebookEventsService"));
  return instance;
}

}  // namespace

QCoro::Task<> FacebookEventsService::initialize() {
  logger().info(QStringLiteral("Skipping Facebook Events on unsupported platform: macos"));
  co_return;
}

QCoro::Task<> FacebookEventsService::trackCompleteRegistration() {
  logger().warning(QStringLiteral("Facebook Events not initialized, skipping registration event"));
  co_return;
}

}  // namespace app

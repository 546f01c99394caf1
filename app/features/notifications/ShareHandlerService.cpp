/*
 * Offers a shared object for incoming shared files, with a start-up step that only logs.
 */
#include "features/notifications/ShareHandlerService.h"

#include "utils/Logger.h"

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("ShareHandlerService"));
  return instance;
}

}  // namespace

ShareHandlerService& ShareHandlerService::shared() {
  // Never deleting it keeps a QObject destructor from running during static destruction, after the
  // application object may be gone.
  static ShareHandlerService* service = new ShareHandlerService();  // lives until the process ends
  return *service;
}

QCoro::Task<> ShareHandlerService::initialize() {
  logger().info(QStringLiteral("🔄 Initializing ShareHandlerService"));
  logger().fine(QStringLiteral("ℹ️ Share handler not available on linux; skipping initialization"));
  co_return;
}

}  // namespace app

#include "features/desktop_integration/SoftwareUpdateService.h"

#include "native/SoftwareUpdaterChannel.h"
#include "services/DistributionConfig.h"
#include "utils/Logger.h"

#include <memory>

namespace app {

namespace {

const Logger& logger() {
  static const Logger log(QStringLiteral("SoftwareUpdateService"));
  return log;
}

std::unique_ptr<SoftwareUpdaterChannel>& updater() {
  static std::unique_ptr<SoftwareUpdaterChannel> channel;
  return channel;
}

void logFailure(const NativeAck& reply) {
  if (reply.isError()) {
    logger().warning(QStringLiteral("⚠️ Updater call failed: ") + reply.method, reply.message.value_or(reply.code));
  }
}

}  // namespace

void SoftwareUpdateService::initialize(const engine::BinaryMessenger::Endpoint* messenger) {
  if (!DistributionConfig::isDirect()) {
    logger().info(QStringLiteral("ℹ️ Not a direct install - software updates are handled by the store"));
    return;
  }
  if (messenger) {
    updater() = std::make_unique<SoftwareUpdaterChannel>(*messenger);
  } else {
    updater().reset();
  }
  logger().info(QStringLiteral("✅ Software update service initialized"));
}

bool SoftwareUpdateService::isInitialized() { return updater() != nullptr; }

QCoro::Task<> SoftwareUpdateService::initializeUpdater(QString feedUrl, int checkIntervalSeconds) {
  if (!updater()) co_return;
  auto call = updater()->initialize({feedUrl, checkIntervalSeconds});
  logFailure(co_await call);
}

QCoro::Task<bool> SoftwareUpdateService::checkForUpdates() {
  if (!updater()) co_return false;
  auto call = updater()->checkForUpdates();
  const NativeAck reply = co_await call;
  logFailure(reply);
  co_return !reply.isError();
}

QCoro::Task<> SoftwareUpdateService::checkForUpdatesInBackground() {
  if (!updater()) co_return;
  auto call = updater()->checkForUpdatesInBackground();
  logFailure(co_await call);
}

}  // namespace app

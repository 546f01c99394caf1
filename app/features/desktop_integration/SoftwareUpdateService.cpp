#include "features/desktop_integration/SoftwareUpdateService.h"

#include "engine/MethodChannel.h"
#include "services/DistributionConfig.h"
#include "utils/Logger.h"

#include <QVariantMap>

namespace app {

namespace {

const Logger& logger() {
  static const Logger log(QStringLiteral("SoftwareUpdateService"));
  return log;
}

const engine::BinaryMessenger::Endpoint* g_messenger = nullptr;

}  // namespace

void SoftwareUpdateService::initialize(const engine::BinaryMessenger::Endpoint* messenger) {
  if (!DistributionConfig::isDirect()) {
    logger().info(QStringLiteral("ℹ️ Not a direct install - software updates are handled by the store"));
    return;
  }
  g_messenger = messenger;
  logger().info(QStringLiteral("✅ Software update service initialized"));
}

bool SoftwareUpdateService::isInitialized() { return g_messenger != nullptr; }

QCoro::Task<> SoftwareUpdateService::initializeUpdater(QString feedUrl, int checkIntervalSeconds) {
  QVariantMap arguments{{QStringLiteral("feedURL"), feedUrl}, {QStringLiteral("checkInterval"), checkIntervalSeconds}};
  auto task = send(QStringLiteral("initialize"), arguments);
  co_await task;
}

QCoro::Task<> SoftwareUpdateService::checkForUpdates() {
  auto task = send(QStringLiteral("checkForUpdates"), {});
  co_await task;
}

QCoro::Task<> SoftwareUpdateService::checkForUpdatesInBackground() {
  auto task = send(QStringLiteral("checkForUpdatesInBackground"), {});
  co_await task;
}

QCoro::Task<> SoftwareUpdateService::send(QString method, QVariantMap arguments) {
  if (!g_messenger) co_return;
  const engine::MethodChannel channel(*g_messenger, QString::fromLatin1(kChannel));
  auto call = channel.call(method, arguments);
  const engine::MethodResponse response = co_await call;
  if (response.isError()) {
    logger().warning(QStringLiteral("⚠️ Updater call failed: ") + method, response.message.value_or(response.code));
  }
}

}  // namespace app

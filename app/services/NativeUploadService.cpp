#include "services/NativeUploadService.h"

#include "engine/MethodChannel.h"
#include "services/ApiClient.h"
#include "services/AppException.h"
#include "utils/Logger.h"

#include <QVariantMap>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("NativeUploadService"));
  return instance;
}

QString errorText(const engine::MethodResponse& response) {
  return response.code + QStringLiteral(": ") + response.message.value_or(QStringLiteral("null"));
}

}  // namespace

NativeUploadService::NativeUploadService(const engine::BinaryMessenger::Endpoint& messenger, ApiClient& client)
    : messenger_(messenger), client_(client) {}

QCoro::Task<bool> NativeUploadService::configure() {
  const std::optional<QString> token = client_.token();
  if (!token || token->isEmpty()) {
    logger().warning(QStringLiteral("⚠️ Cannot configure native upload: no auth token"));
    co_return false;
  }
  try {
    const engine::MethodChannel channel(messenger_, QString::fromLatin1(kChannel));
    const QString method = QStringLiteral("configureNativeApiClient");
    const QVariant arguments = QVariantMap{{QStringLiteral("baseUrl"), client_.httpClient().baseUrl()},
                                           {QStringLiteral("authToken"), *token}};
    auto call = channel.call(method, arguments);
    const engine::MethodResponse response = co_await call;
    if (response.isSuccess()) {
      const bool configured = response.value.isValid() && response.value.toBool();
      logger().info(QStringLiteral("📱 Native API client configured: ") + (configured ? QStringLiteral("true") : QStringLiteral("false")));
      co_return configured;
    }
    logger().severe(QStringLiteral("❌ Failed to configure native API client"),
                    response.isError() ? errorText(response) : QStringLiteral("not implemented"));
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Failed to configure native API client"), QString::fromUtf8(e.what()));
  }
  co_return false;
}

QCoro::Task<> NativeUploadService::setEnabled() {
  const engine::MethodChannel channel(messenger_, QString::fromLatin1(kChannel));
  const QString method = QStringLiteral("enableNativeBackgroundUpload");
  const QVariant arguments = QVariantMap{{QStringLiteral("enable"), true}};
  auto call = channel.call(method, arguments);
  const engine::MethodResponse response = co_await call;
  if (response.isNotImplemented()) {
    throw AppException(QStringLiteral("No implementation found for method %1 on channel %2").arg(method, QLatin1String(kChannel)));
  }
  if (response.isError()) {
    logger().severe(QStringLiteral("❌ Failed to enable native background upload"), errorText(response));
    co_return;
  }
  logger().info(QStringLiteral("📱 Native background upload enabled"));
}

QCoro::Task<> NativeUploadService::updateAuthToken() {
  const std::optional<QString> token = client_.token();
  if (!token || token->isEmpty()) {
    logger().warning(QStringLiteral("⚠️ Cannot update native auth token: no auth token"));
    co_return;
  }
  const QString method = QStringLiteral("updateNativeAuthToken");
  const QVariant arguments = QVariantMap{{QStringLiteral("authToken"), *token}};
  auto call = callLogged(method, arguments, QStringLiteral("📱 Native auth token updated"),
                         QStringLiteral("❌ Failed to update native auth token"));
  co_await call;
}

QCoro::Task<> NativeUploadService::clearConfiguration() {
  const QString method = QStringLiteral("clearNativeApiConfig");
  auto call = callLogged(method, QVariant(), QStringLiteral("📱 Native API config cleared"),
                         QStringLiteral("❌ Failed to clear native API config"));
  co_await call;
}

QCoro::Task<> NativeUploadService::callLogged(QString method, QVariant arguments, QString done, QString failed) {
  try {
    const engine::MethodChannel channel(messenger_, QString::fromLatin1(kChannel));
    auto call = channel.call(method, arguments);
    const engine::MethodResponse response = co_await call;
    if (!response.isSuccess()) {
      logger().severe(failed, response.isError() ? errorText(response) : QStringLiteral("not implemented"));
      co_return;
    }
    logger().info(done);
  } catch (const std::exception& e) {
    logger().severe(failed, QString::fromUtf8(e.what()));
  }
}

}  // namespace app

/*
 * Gives native code the API base URL and the current token over a message channel, and clears them
 * again on request. Each operation is a coroutine that awaits one channel call and turns a failed
 * reply or a std::exception into a log line, so a caller learns of a failure only from
 * configure()'s result. The token is read from the API client at the moment of the call, so a
 * later change reaches the native side only through another call.
 */
#include "services/NativeUploadService.h"

#include "services/ApiClient.h"
#include "utils/Logger.h"

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("NativeUploadService"));
  return instance;
}

}  // namespace

NativeUploadService::NativeUploadService(const engine::BinaryMessenger::Endpoint& messenger, ApiClient& client)
    : channel_(messenger), client_(client) {}

QCoro::Task<bool> NativeUploadService::configure() {
  const std::optional<QString> token = client_.token();
  // An empty token counts as none: nothing is sent, and the native side keeps what it had.
  if (!token || token->isEmpty()) {
    logger().warning(QStringLiteral("⚠️ Cannot configure native upload: no auth token"));
    co_return false;
  }
  try {
    auto call = channel_.configureNativeApiClient({client_.httpClient().baseUrl(), *token});
    const NativeReply<bool> reply = co_await call;
    if (reply.isSuccess()) {
      // A successful reply may carry no value; that reads as false.
      const bool configured = reply.value.value_or(false);
      logger().info(QStringLiteral("📱 Native API client configured: ") + (configured ? QStringLiteral("true") : QStringLiteral("false")));
      co_return configured;
    }
    logger().severe(QStringLiteral("❌ Failed to configure native API client"), reply.failureText());
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Failed to configure native API client"), QString::fromUtf8(e.what()));
  }
  co_return false;
}

QCoro::Task<> NativeUploadService::updateAuthToken() {
  const std::optional<QString> token = client_.token();
  if (!token || token->isEmpty()) {
    logger().warning(QStringLiteral("⚠️ Cannot update native auth token: no auth token"));
    co_return;
  }
  // Built ahead of the try because the failed reply and the exception both log it.
  const QString failed = QStringLiteral("❌ Failed to update native auth token");
  try {
    auto call = channel_.updateNativeAuthToken(*token);
    logOutcome(co_await call, QStringLiteral("📱 Native auth token updated"), failed);
  } catch (const std::exception& e) {
    logger().severe(failed, QString::fromUtf8(e.what()));
  }
}

QCoro::Task<> NativeUploadService::clearConfiguration() {
  const QString failed = QStringLiteral("❌ Failed to clear native API config");
  try {
    auto call = channel_.clearNativeApiConfig();
    logOutcome(co_await call, QStringLiteral("📱 Native API config cleared"), failed);
  } catch (const std::exception& e) {
    logger().severe(failed, QString::fromUtf8(e.what()));
  }
}

void NativeUploadService::logOutcome(const NativeAck& reply, const QString& done, const QString& failed) {
  if (!reply.isSuccess()) {
    logger().severe(failed, reply.failureText());
    return;
  }
  logger().info(done);
}

}  // namespace app

/*
 * Asks the injected client about notification permission and turns what it throws into a log line
 * plus a fallback value. The two coroutines share one shape: await the client inside a try block,
 * return on success, otherwise keep the error text, fall out of the handlers, log once and return
 * notDetermined. The background handler is separate: it is static, needs no client and only logs.
 */
#include "features/notifications/FirebaseMessagingService.h"

#include "features/notifications/PushMessagingClient.h"
#include "utils/Logger.h"

#include <exception>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("FirebaseMessagingService"));
  return instance;
}


}  // namespace

FirebaseMessagingService::FirebaseMessagingService(PushMessagingClient& client) : client_(client) {}


// The call and the await both sit inside the try block, so an exception thrown at either point
// ends in the same fallback.
QCoro::Task<NotificationAuthorizationStatus> FirebaseMessagingService::requestPermission() {
  QString failure;
  try {
    NotificationPermissionRequest request;  // alert, badge and sound only
    auto ask = client_.requestPermission(request);
    const NotificationAuthorizationStatus status = co_await ask;
    logger().info(QStringLiteral("🔐 Notification permission status: ") + notificationAuthorizationStatusName(status));
    // The status picks the log line only; it is returned unchanged whichever branch runs.
    if (status == NotificationAuthorizationStatus::authorized) {
      logger().info(QStringLiteral("✅ User granted notification permission"));
    } else if (status == NotificationAuthorizationStatus::provisional) {
      logger().info(QStringLiteral("📝 User granted provisional notification permission"));
    } else {
      logger().warning(QStringLiteral("⚠️ User declined notification permission"));
    }
    co_return status;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    failure = QStringLiteral("unknown error");
  }
  logger().severe(QStringLiteral("❌ Failed to request notification permission"), failure);
  co_return NotificationAuthorizationStatus::notDetermined;
}

QCoro::Task<NotificationSettings> FirebaseMessagingService::getNotificationSettings() {
  QString failure;
  try {
    auto read = client_.authorizationStatus();
    const NotificationAuthorizationStatus status = co_await read;
    co_return NotificationSettings{status};
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    failure = QStringLiteral("unknown error");
  }
  logger().warning(QStringLiteral("⚠️ Failed to read notification settings"), failure);
  // A default-constructed value carries notDetermined, the same answer a failed permission request
  // gives.
  co_return NotificationSettings{};
}

void FirebaseMessagingService::onBackgroundMessage(const PushMessage& message) {
  logger().info(QStringLiteral("📬 Background message received: ") + message.messageId);
  // Tests presence, not content: a message without a title logs its id alone.
  if (message.notificationTitle) {
    logger().info(QStringLiteral("📬 Background notification: ") + *message.notificationTitle);
  }
}

}  // namespace app

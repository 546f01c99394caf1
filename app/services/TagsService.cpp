/*
 * Posts one key and value pair as JSON and folds the outcome into a bool, so a failed call is
 * logged and answered with false.
 */
#include "services/TagsService.h"

#include "services/ApiClient.h"
#include "utils/Logger.h"

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("TagsService"));
  return instance;
}

}  // namespace

TagsService::TagsService(ApiClient& client) : client_(client) {}

QCoro::Task<bool> TagsService::addTagToUser(QString key, QString value) {
  logger().info(QStringLiteral("🔖 Adding user tag: %1=%2").arg(key, value));
  // Covers both making the call and awaiting it, so a std::exception from either ends as false.
  try {
    const QString path = QStringLiteral("/account/tag");
    const QJsonValue body = QJsonObject{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}};
    auto call = client_.post(path, body);
    const ApiResponse response = co_await call;
    // Other success codes do not count: an answer of 201 or 204 is logged as a failure.
    if (response.statusCode == 200) {
      logger().fine(QStringLiteral("✅ User tag added successfully"));
      co_return true;
    }
    logger().warning(QStringLiteral("⚠️ Failed to add user tag, status: %1").arg(response.statusCode));
    co_return false;
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Error adding user tag"), QString::fromUtf8(e.what()));
    co_return false;
  }
}

}  // namespace app

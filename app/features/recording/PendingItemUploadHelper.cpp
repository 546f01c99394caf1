/*
 * Sends a pending item's backup file again by way of UploadHelperPaths. uploadFile builds one
 * target from its arguments and hands it, with the same progress callback, to both upload paths. A
 * failure of the first is kept and passed to the second, whose response or failure is what the
 * caller gets.
 */
#include "features/recording/PendingItemUploadHelper.h"

#include "services/UploadSourceResolver.h"
#include "utils/Logger.h"

#include <QJsonObject>

#include <exception>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("PendingItemUploadHelper"));
  return instance;
}

}  // namespace

PendingItemUploadHelper::PendingItemUploadHelper(ApiClient& client) : paths_(logger(), client) {}

QCoro::Task<FinalizeUploadResponse> PendingItemUploadHelper::uploadFile(QString contentType, QString filePath,
                                                                        PendingItem item, Progress onProgress,
                                                                        QString teamId, QString fileName) {
  logger().info(QStringLiteral("📤 Retry upload of %1 starts with multipart (5 MB parts)").arg(item.id));
  const UploadHelperPaths::Target target{contentType, fileName, filePath, item.folderId, teamId};
  // C++ forbids co_await inside a catch handler, so the failure is stored here and the fallback
  // starts after the block.
  std::exception_ptr failure;
  try {
    auto multipart = paths_.multipart(target, UploadSourceResolver::resolve(UploadSourceType::retry), onProgress,
                                      {QStringLiteral("PendingItem multipart session abort attempted"), false});
    co_return co_await multipart;
  } catch (...) {
    failure = std::current_exception();
  }
  auto single = paths_.fallBackToSingle(failure, QJsonObject{{QStringLiteral("item_id"), item.id}},
                                        QStringLiteral("PendingItem multipart upload failed, falling back to single"),
                                        target, onProgress, false);
  co_return co_await single;
}

}  // namespace app

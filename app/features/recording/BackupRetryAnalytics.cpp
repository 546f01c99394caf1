/*
 * Reports the start, success and failure of a backup retry. Each track method extends the shared
 * properties of the item and awaits send, which passes them to analytics and then to a breadcrumb.
 * A failure of the upload itself goes on to an error report. Standard exceptions from these
 * services end in the log, so a reporting problem does not stop the retry.
 */
#include "features/recording/BackupRetryAnalytics.h"

#include "services/AnalyticsService.h"
#include "services/SentryService.h"
#include "utils/Logger.h"

#include <QJsonObject>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("BackupRetryAnalytics"));
  return instance;
}

// One event and its breadcrumb; any failure is only logged.
QCoro::Task<> send(QString event, QString breadcrumb, QString level, QJsonObject properties) {
  // Both steps share one try: when the analytics call throws, the breadcrumb is skipped too. The
  // parameters are taken by value because the coroutine may still need them after its caller's
  // temporaries are gone.
  try {
    auto track = AnalyticsService::instance().trackEvent(event, properties);
    co_await track;
    const QString category = QStringLiteral("upload");
    auto crumb = SentryService::addBreadcrumb(category, properties, breadcrumb, level);
    co_await crumb;
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("⚠️ Failed to track ") + event, QString::fromUtf8(e.what()));
  }
}

}  // namespace

// The local path and the segment backup go in only as yes or no, so neither the path nor that
// identifier is sent.
QJsonObject BackupRetryAnalytics::baseProperties(const PendingItem& item, const QString& source) {
  QJsonObject p{
      {QStringLiteral("source"), source},
      {QStringLiteral("platform"), QStringLiteral("macos")},
      {QStringLiteral("item_id"), item.id},
      {QStringLiteral("item_type"), valueName(item.type)},
      {QStringLiteral("retry_count"), item.retryCount},
      {QStringLiteral("team_id"), item.teamId},
      {QStringLiteral("folder_id"), item.folderId},
      {QStringLiteral("has_local_backup"), item.localBackupPath.has_value()},
      {QStringLiteral("has_segment_backup"), item.segmentBackupId.has_value()},
  };
  // Going through text rounds to two decimals while the value stays a number: 1,600,000 bytes are
  // 1.5258 MB and are sent as 1.53. Without a known size the key is left out rather than sent as
  // 0.
  if (item.fileSize) {
    p.insert(QStringLiteral("file_size_mb"), QString::number(double(*item.fileSize) / (1024.0 * 1024.0), 'f', 2).toDouble());
  }
  return p;
}

QCoro::Task<> BackupRetryAnalytics::trackRetryStarted(PendingItem item, QString source) {
  auto sending = send(QStringLiteral("backup-retry-started"), QStringLiteral("Backup retry started"),
                      QStringLiteral("info"), baseProperties(item, source));
  co_await sending;
}

QCoro::Task<> BackupRetryAnalytics::trackRetrySuccess(QString fileId, PendingItem item, QString recoveryMethod,
                                                      QString source) {
  QJsonObject p = baseProperties(item, source);
  p.insert(QStringLiteral("recovery_method"), recoveryMethod);
  p.insert(QStringLiteral("file_id"), fileId);
  auto sending = send(QStringLiteral("backup-retry-success"), QStringLiteral("Backup retry succeeded"),
                      QStringLiteral("info"), p);
  co_await sending;
}

QCoro::Task<> BackupRetryAnalytics::trackRetryFailed(QString errorMessage, QString errorType, PendingItem item,
                                                     QString source, std::optional<QString> failure,
                                                     std::optional<QString> stackTrace) {
  QJsonObject p = baseProperties(item, source);
  p.insert(QStringLiteral("error_type"), errorType);
  p.insert(QStringLiteral("error_message"), errorMessage);
  auto sending = send(QStringLiteral("backup-retry-failed"), QStringLiteral("Backup retry failed: ") + errorType,
                      QStringLiteral("warning"), p);
  co_await sending;
  // Other error types, and an upload error without a failure text, end with the event above. The
  // report has its own try and comes after send has swallowed its errors, so it is still attempted
  // when analytics failed.
  if (errorType != QLatin1String("upload_error") || !failure) co_return;
  try {
    const QString message = QStringLiteral("Backup retry upload failed for item ") + item.id;
    auto capture = SentryService::captureException(*failure, message, stackTrace);
    co_await capture;
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("⚠️ Failed to report the retry failure"), QString::fromUtf8(e.what()));
  }
}

}  // namespace app

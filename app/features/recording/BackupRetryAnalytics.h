#pragma once

#include "features/pending/RetryAnalytics.h"

namespace app {

// The retry events of product analytics, each with an error-reporting
// breadcrumb; a failed upload also sends an error report. Never raises.
class BackupRetryAnalytics : public RetryAnalytics {
 public:
  QCoro::Task<> trackRetryStarted(PendingItem item, QString source) override;
  QCoro::Task<> trackRetrySuccess(QString fileId, PendingItem item, QString recoveryMethod, QString source) override;
  QCoro::Task<> trackRetryFailed(QString errorMessage, QString errorType, PendingItem item, QString source,
                                 std::optional<QString> failure = std::nullopt,
                                 std::optional<QString> stackTrace = std::nullopt) override;

  // The properties every retry event carries.
  static QJsonObject baseProperties(const PendingItem& item, const QString& source);
};

}  // namespace app

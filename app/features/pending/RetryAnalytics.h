#pragma once

#include "services/models/PendingItem.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace app {

// The analytics of a pending-item retry. Implementations never raise.
class RetryAnalytics {
 public:
  virtual ~RetryAnalytics() = default;
  virtual QCoro::Task<> trackRetryStarted(PendingItem item, QString source) = 0;
  virtual QCoro::Task<> trackRetrySuccess(QString fileId, PendingItem item, QString recoveryMethod,
                                          QString source) = 0;
  // With a failure text the type "upload_error" also sends an error report.
  virtual QCoro::Task<> trackRetryFailed(QString errorMessage, QString errorType, PendingItem item, QString source,
                                         std::optional<QString> failure = std::nullopt,
                                         std::optional<QString> stackTrace = std::nullopt) = 0;
};

}  // namespace app

#pragma once

#include "runner/upload/MacFailedPart.h"
#include "runner/upload/MacUploadSessionState.h"
#include "runner/upload/MacUploadedPart.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace runner {

// The record of one native multipart upload: what is needed to go on with it
// after a restart. A plain value with no lock: its owner serialises access
// (the upload manager on its worker) and hands the store copies.
struct MacNativeUploadSession {
  // Part numbers run from 1 to this, as the object store allows.
  static constexpr qint64 kMaxPartNumber = 10000;

  QString id;  // upper-case UUID; also names the session's file
  QString uploadId;
  QString fileId;
  QString teamId;
  QString folderId;
  QString fileName;
  QString contentType;
  MacUploadSessionState state = MacUploadSessionState::active;
  QDateTime createdAt;
  QDateTime lastModifiedAt;  // changed only by the two mark operations
  QList<MacUploadedPart> uploadedParts;  // in the order of confirmation
  QList<qint64> pendingParts;
  QList<MacFailedPart> failedParts;  // in the order of first failure
  qint64 nextPartNumber = 1;  // one past the highest part handed over
  qint64 totalBytesUploaded = 0;
  std::optional<qint64> totalPartsExpected;
  std::optional<QString> lastError;
  qint64 errorCount = 0;

  // Times come from timing::Clock::current().
  void markPartUploaded(qint64 partNumber, const QString& etag, qint64 size);
  void markPartFailed(qint64 partNumber, const QString& error);
  // The part could not be sent for a reason outside it (the link, the
  // token): it waits in the failed list, its attempts not counted.
  void markPartWaiting(qint64 partNumber, const QString& error);
  // Every part number 1..totalPartsExpected is uploaded.
  bool hasAllParts() const;
  // Failed parts with fewer than `retryLimit` failures, in failed-list order.
  QList<qint64> getRetryableParts(qint64 retryLimit) const;

  // Timestamps in whole seconds, UTC ("2026-12-15T10:00:05Z"); the two
  // optional keys are left out when absent.
  QJsonObject toJson() const;
  // None when a required key is missing or of the wrong kind, an id is not
  // of the service's form, a part number is outside 1..kMaxPartNumber, the
  // state is unknown or a timestamp is not a whole-second internet date-time.
  static std::optional<MacNativeUploadSession> fromJson(const QJsonObject& json);

  bool operator==(const MacNativeUploadSession&) const = default;

 private:
  void notePartFailure(qint64 partNumber, const QString& error, bool countsAsAttempt);
};

}  // namespace runner

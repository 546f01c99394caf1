#pragma once

#include "engine/BinaryMessenger.h"
#include "features/pending/PendingItemUploader.h"
#include "features/pending/RetryAnalytics.h"

#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace pendingtest {

// The runner's side of "io.vantrel.app.recording_recovery": records each call
// and answers "recoverRecording" with the scripted value (a path, null, or
// an error), "cleanupRecording" with success or the scripted error, and
// "finishInterruptedUpload" as scripted (by default it does not know it).
class FakeRecoveryRunner {
 public:
  explicit FakeRecoveryRunner(const engine::BinaryMessenger::Endpoint& runner);
  ~FakeRecoveryRunner();

  // partial: a map naming the path with `missingSeconds` missing.
  enum class Recover { path, null, error, partial };
  Recover recover = Recover::null;
  QString recoveredPath;
  double missingSeconds = 0.0;
  bool cleanupFails = false;
  enum class Finish { notImplemented, null, fileId, error };
  Finish finish = Finish::notImplemented;
  QString finishedFileId = QStringLiteral("file_finished");

  QStringList recoverCalls;  // recording ids
  QStringList finishCalls;
  QStringList cleanupCalls;

 private:
  const engine::BinaryMessenger::Endpoint& runner_;
};

// Uploads nothing: reports the scripted fractions, then answers a new file
// or raises. Each call is recorded, with whether the file was there.
class FakeUploader : public app::PendingItemUploader {
 public:
  struct Call {
    QString contentType, filePath, teamId, fileName;
    bool fileExisted = false;
  };
  std::vector<Call> calls;
  std::vector<double> fractions;            // reported on every call
  std::function<void()> betweenReports;     // e.g. moves virtual time
  std::vector<std::optional<QString>> failures;  // per call; beyond the list: success
  // Per call: the finalize answers without success (the service refused it).
  std::vector<bool> refusals;

  QCoro::Task<app::FinalizeUploadResponse> uploadFile(QString contentType, QString filePath, app::PendingItem item,
                                                      Progress onProgress, QString teamId, QString fileName) override;
};

// Records the events; can raise where real analytics must not matter.
class FakeAnalytics : public app::RetryAnalytics {
 public:
  struct Event {
    QString kind;  // started, success, failed
    QString detail;  // recovery method or error type
    QString message;
    qint64 retryCount = 0;
    bool hasFailure = false;
  };
  std::vector<Event> events;
  bool successRaises = false;

  QStringList summary() const;  // "kind:detail"

  QCoro::Task<> trackRetryStarted(app::PendingItem item, QString source) override;
  QCoro::Task<> trackRetrySuccess(QString fileId, app::PendingItem item, QString recoveryMethod, QString source) override;
  QCoro::Task<> trackRetryFailed(QString errorMessage, QString errorType, app::PendingItem item, QString source,
                                 std::optional<QString> failure, std::optional<QString> stackTrace) override;
};

}  // namespace pendingtest

/*
 * Lists, rebuilds and prunes recordings through the runner's client, turning a failure into a log
 * line and a neutral result. The three coroutines share one shape: await the client call inside a
 * try, keep the exception as a pointer, then classify and log it after the handler. A platform
 * error is logged with the runner's own message, anything else as unexpected. The client is held
 * by reference, so it must outlive the service and its running tasks.
 */
#include "services/RecordingRecoveryService.h"

#include "native/NativeCallError.h"
#include "native/RecordingRecoveryClient.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"

#include <QVariantList>

#include <exception>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("RecordingRecoveryService"));
  return instance;
}

// An error answer of the runner, as opposed to any other failure.
struct Failure {
  // Picks the wording of the log line; stays false for anything but a NativeCallError.
  bool platform = false;
  QString message;  // the runner's message for a platform error
  QString text;     // the failure as a log line's error
};

// An exception_ptr hides its type, so the failure is rethrown here to be sorted by the catch
// clauses. The log text is filled first and is therefore set whichever clause is taken.
Failure classify(const std::exception_ptr& failure) {
  Failure out;
  out.text = describeFailure(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const NativeCallError& e) {
    // A not-implemented answer is logged as unexpected, not as a platform error.
    out.platform = !e.isNotImplemented();
    out.message = e.errorMessage().value_or(QStringLiteral("null"));
  } catch (...) {
  }
  return out;
}

}  // namespace

RecordingRecoveryService::RecordingRecoveryService(RecordingRecoveryClient& client) : client_(client) {}

QCoro::Task<QList<IncompleteRecording>> RecordingRecoveryService::getIncompleteRecordings() {
  logger().info(QStringLiteral("Fetching incomplete recordings from native..."));
  std::exception_ptr failure;
  try {
    auto call = client_.getIncompleteRecordings();
    const QVariant answer = co_await call;
    // A null or invalid answer passes this check and becomes an empty list below, so it reads as
    // no recordings. A map or a number throws and ends in the catch-all as an unexpected error.
    if (!answer.isNull() && answer.isValid() && answer.typeId() != QMetaType::QVariantList) {
      throw std::invalid_argument("the answer is not a list");
    }
    const QVariantList elements = answer.toList();
    logger().info(QStringLiteral("Native returned: %1 recordings").arg(elements.size()));
    if (elements.isEmpty()) {
      logger().info(QStringLiteral("No incomplete recordings found"));
      co_return {};
    }
    // All of them first: one unreadable element makes the whole answer unreadable.
    QList<IncompleteRecording> recordings;
    for (const QVariant& element : elements) recordings << IncompleteRecording::fromMap(element);
    // Logged only after the whole answer was read, so the log never names a recording that the
    // caller does not get.
    for (const IncompleteRecording& r : recordings) {
      logger().info(QStringLiteral("Found recoverable: %1 (%2 segments, %3)")
                        .arg(r.fileName)
                        .arg(r.segmentCount)
                        .arg(r.formattedDuration()));
    }
    co_return recordings;
  } catch (...) {
    failure = std::current_exception();
  }
  const Failure f = classify(failure);
  if (f.platform) {
    logger().severe(QStringLiteral("Failed to get incomplete recordings: ") + f.message, f.text);
  } else {
    logger().severe(QStringLiteral("Unexpected error getting incomplete recordings"), f.text);
  }
  co_return {};
}

// The id is taken by value: it lives in the coroutine's own frame and is still valid for the log
// lines after the wait.
QCoro::Task<std::optional<RecoveredRecording>> RecordingRecoveryService::recoverRecording(QString recordingId) {
  logger().info(QStringLiteral("Recovering recording: ") + recordingId);
  std::exception_ptr failure;
  try {
    auto call = client_.recoverRecording(recordingId);
    const std::optional<RecoveredRecording> recovered = co_await call;
    // An empty result is no exception: it gets a warning and is handed on, so the caller sees the
    // same none as after a failure.
    if (!recovered) {
      logger().warning(QStringLiteral("Recording recovery returned null for: ") + recordingId);
    } else if (recovered->partial) {
      logger().info(QStringLiteral("Recording recovered with %1 s missing: %2")
                        .arg(recovered->missingSeconds, 0, 'f', 1)
                        .arg(recovered->path));
    } else {
      logger().info(QStringLiteral("Recording recovered successfully: ") + recovered->path);
    }
    co_return recovered;
  } catch (...) {
    failure = std::current_exception();
  }
  const Failure f = classify(failure);
  if (f.platform) {
    // Both texts go into one arg() call, so a percent sequence inside the id is not taken for a
    // placeholder.
    logger().severe(QStringLiteral("Failed to recover recording %1: %2").arg(recordingId, f.message), f.text);
  } else {
    logger().severe(QStringLiteral("Unexpected error recovering recording ") + recordingId, f.text);
  }
  co_return std::nullopt;
}

QCoro::Task<> RecordingRecoveryService::cleanupOldRecordings() {
  logger().info(QStringLiteral("Cleaning up recordings older than %1 days").arg(kCleanupDays));
  std::exception_ptr failure;
  try {
    auto call = client_.cleanupOldRecordings(kCleanupDays);
    co_await call;
    logger().info(QStringLiteral("Old recordings cleanup completed"));
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  // A failed cleanup is logged as a warning, where the other two operations log severe, and the
  // caller is not told.
  const Failure f = classify(failure);
  if (f.platform) {
    logger().warning(QStringLiteral("Failed to cleanup old recordings: ") + f.message, f.text);
  } else {
    logger().warning(QStringLiteral("Unexpected error cleaning up old recordings"), f.text);
  }
}

}  // namespace app

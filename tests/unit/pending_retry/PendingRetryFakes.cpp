/*
 * Stands in for the three things a pending-upload retry talks to: the recovery channel, the
 * uploader and the analytics. A test sets the public script fields first, runs the code under
 * test, then reads the recorded calls and events. Each fake records a handled call before it
 * answers or raises, so a failing call still shows up in the lists.
 */
#include "PendingRetryFakes.h"

#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "native/RecordingRecoveryClient.h"
#include "services/AppException.h"

#include <QFileInfo>
#include <QVariantMap>

namespace pendingtest {

FakeRecoveryRunner::FakeRecoveryRunner(const engine::BinaryMessenger::Endpoint& runner) : runner_(runner) {
  const engine::MethodChannel channel(runner_, QString::fromLatin1(engine::channels::kRecordingRecovery));
  // The handler captures this and stays in place after the local channel object is gone, so the
  // destructor has to take it off again.
  channel.setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
    const QVariantMap args = call.arguments.toMap();
    // This check comes before the method is looked at, so a call without recordingId is recorded
    // nowhere, and even an unknown method gets INVALID_ARGUMENTS.
    if (!args.contains(QStringLiteral("recordingId"))) {
      result.error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("recordingId is required"));
      return;
    }
    const QString id = args.value(QStringLiteral("recordingId")).toString();
    if (call.method == QLatin1String("recoverRecording")) {
      recoverCalls << id;
      if (recover == Recover::error) {
        result.error(QStringLiteral("RECOVERY_FAILED"), QStringLiteral("segments unreadable"));
      } else if (recover == Recover::partial) {
        result.success(QVariantMap{{QStringLiteral("path"), recoveredPath},
                                   {QStringLiteral("partial"), true},
                                   {QStringLiteral("missingSeconds"), missingSeconds}});
      } else {
        // Recover::null answers success with an empty QVariant: nothing to recover is a result,
        // not an error.
        result.success(recover == Recover::path ? QVariant(recoveredPath) : QVariant());
      }
    } else if (call.method == QLatin1String("cleanupRecording")) {
      cleanupCalls << id;
      if (cleanupFails) {
        result.error(QStringLiteral("CLEANUP_FAILED"), QStringLiteral("busy"));
      } else {
        result.success(true);
      }
    } else if (call.method == QLatin1String("finishInterruptedUpload") && finish != Finish::notImplemented) {
      // With the default Finish::notImplemented the method drops to the last branch instead and is
      // not recorded here.
      finishCalls << id;
      if (finish == Finish::error) {
        result.error(QStringLiteral("UPLOAD_FAILED"), QStringLiteral("part 2 failed 5 times"));
      } else {
        result.success(finish == Finish::fileId ? QVariant(QVariantMap{{QStringLiteral("fileId"), finishedFileId}})
                                                : QVariant());
      }
    } else {
      result.notImplemented();
    }
  });
}

FakeRecoveryRunner::~FakeRecoveryRunner() {
  // A second channel object with the same name reaches the same registration. runner_ is a
  // reference, so the endpoint must outlive this fake.
  engine::MethodChannel(runner_, QString::fromLatin1(engine::channels::kRecordingRecovery)).setMethodCallHandler({});
}

QCoro::Task<app::FinalizeUploadResponse> FakeUploader::uploadFile(QString contentType, QString filePath,
                                                                  app::PendingItem item, Progress onProgress,
                                                                  QString teamId, QString fileName) {
  // Taken before the push, so it is the zero-based number of this call and picks its entry in
  // failures and refusals.
  const std::size_t index = calls.size();
  calls.push_back({contentType, filePath, teamId, fileName, QFileInfo(filePath).isFile()});
  for (double f : fractions) {
    if (betweenReports) betweenReports();
    onProgress(f);
  }
  // A failure wins over a refusal for the same call, and both come after the fractions have been
  // reported.
  if (index < failures.size() && failures[index]) throw app::AppException(*failures[index]);
  app::FinalizeUploadResponse response;
  if (index < refusals.size() && refusals[index]) {
    response.success = false;
    co_return response;
  }
  // The second call, for an item with id "a", answers "file_from_a_2".
  response.file.id = QStringLiteral("file_from_") + item.id + QStringLiteral("_") + QString::number(index + 1);
  response.file.name = fileName;
  co_return response;
}

QStringList FakeAnalytics::summary() const {
  QStringList out;
  for (const Event& e : events) out << e.kind + QLatin1Char(':') + e.detail;
  return out;
}

QCoro::Task<> FakeAnalytics::trackRetryStarted(app::PendingItem item, QString) {
  events.push_back({QStringLiteral("started"), QString(), QString(), item.retryCount, false});
  co_return;
}

QCoro::Task<> FakeAnalytics::trackRetrySuccess(QString, app::PendingItem item, QString recoveryMethod, QString) {
  events.push_back({QStringLiteral("success"), recoveryMethod, QString(), item.retryCount, false});
  // Raised after the event is stored, so a test can see both the event and its effect.
  if (successRaises) throw app::AppException(QStringLiteral("analytics offline"));
  co_return;
}

QCoro::Task<> FakeAnalytics::trackRetryFailed(QString errorMessage, QString errorType, app::PendingItem item, QString,
                                              std::optional<QString> failure, std::optional<QString>) {
  events.push_back({QStringLiteral("failed"), errorType, errorMessage, item.retryCount, failure.has_value()});
  co_return;
}

}  // namespace pendingtest

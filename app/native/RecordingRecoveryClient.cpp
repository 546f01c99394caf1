/*
 * Carries the recovery requests to the runner and turns its error answers into exceptions. The
 * public methods go through call(), which either returns the raw answer value or throws
 * NativeCallError; they then differ only in how they read that value. Nothing is cached between
 * calls.
 */
#include "native/RecordingRecoveryClient.h"

#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "native/NativeCallError.h"
#include "native/NativeReply.h"

#include <QVariantMap>

namespace app {
namespace {

const QString kName = QString::fromLatin1(engine::channels::kRecordingRecovery);

QVariant recordingIdArgument(const QString& recordingId) {
  return QVariantMap{{QStringLiteral("recordingId"), recordingId}};
}

}  // namespace

RecordingRecoveryClient::RecordingRecoveryClient(const engine::BinaryMessenger::Endpoint& messenger)
    : messenger_(messenger) {}

// Throws inside the coroutine, so the error reaches the caller when it awaits the task.
QCoro::Task<QVariant> RecordingRecoveryClient::call(QString method, QVariant arguments) {
  const engine::MethodChannel channel(messenger_, kName);
  auto pending = channel.call(method, arguments);
  const engine::MethodResponse response = co_await pending;
  // Tested before the general failure so that an unknown method gets its own text and the true
  // flag, which other errors carry as false.
  if (response.isNotImplemented()) {
    throw NativeCallError(NativeAck::from(kName, method, response).missingMethodText(), true);
  }
  if (!response.isSuccess()) {
    // An absent message is written as "null": code E1 without one gives "PlatformException(E1,
    // null)".
    const QString text = QStringLiteral("PlatformException(%1, %2)")
                             .arg(response.code, response.message.value_or(QStringLiteral("null")));
    throw NativeCallError(text, false, response.code, response.message);
  }
  co_return response.value;
}

QCoro::Task<std::optional<RecoveredRecording>> RecordingRecoveryClient::recoverRecording(QString recordingId) {
  auto pending = call(QStringLiteral("recoverRecording"), recordingIdArgument(recordingId));
  const QVariant value = co_await pending;
  co_return RecoveredRecording::fromAnswer(value);
}

QCoro::Task<> RecordingRecoveryClient::cleanupRecording(QString recordingId) {
  auto pending = call(QStringLiteral("cleanupRecording"), recordingIdArgument(recordingId));
  // The answer is ignored, but the await is what passes a runner error on to the caller.
  co_await pending;
}

QCoro::Task<std::optional<QString>> RecordingRecoveryClient::finishInterruptedUpload(QString recordingId) {
  auto pending = call(QStringLiteral("finishInterruptedUpload"), recordingIdArgument(recordingId));
  const QVariant value = co_await pending;
  const QVariant fileId = value.toMap().value(QStringLiteral("fileId"));
  // A value that is not a map, or a "fileId" that is absent, empty or not a string, counts as an
  // upload that cannot be taken up, not as an error.
  if (value.typeId() != QMetaType::QVariantMap || fileId.typeId() != QMetaType::QString || fileId.toString().isEmpty()) {
    co_return std::nullopt;
  }
  co_return fileId.toString();
}

QCoro::Task<QVariant> RecordingRecoveryClient::getIncompleteRecordings() {
  auto pending = call(QStringLiteral("getIncompleteRecordings"), QVariant());
  co_return co_await pending;
}

QCoro::Task<> RecordingRecoveryClient::cleanupOldRecordings(int days) {
  auto pending = call(QStringLiteral("cleanupOldRecordings"), QVariantMap{{QStringLiteral("days"), days}});
  co_await pending;
}

}  // namespace app

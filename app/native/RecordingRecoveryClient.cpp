#include "native/RecordingRecoveryClient.h"

#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "native/NativeReply.h"
#include "services/AppException.h"

#include <QVariantMap>

namespace app {
namespace {

const QString kName = QString::fromLatin1(engine::channels::kRecordingRecovery);

QString failureText(const QString& method, const engine::MethodResponse& response) {
  if (response.isNotImplemented()) return NativeAck::from(kName, method, response).missingMethodText();
  return QStringLiteral("PlatformException(%1, %2)")
      .arg(response.code, response.message.value_or(QStringLiteral("null")));
}

QCoro::Task<engine::MethodResponse> callChecked(const engine::BinaryMessenger::Endpoint& messenger, QString method,
                                                QString recordingId) {
  const engine::MethodChannel channel(messenger, kName);
  const QVariant arguments = QVariantMap{{QStringLiteral("recordingId"), recordingId}};
  auto call = channel.call(method, arguments);
  engine::MethodResponse response = co_await call;
  if (!response.isSuccess()) throw AppException(failureText(method, response));
  co_return response;
}

}  // namespace

RecordingRecoveryClient::RecordingRecoveryClient(const engine::BinaryMessenger::Endpoint& messenger)
    : messenger_(messenger) {}

QCoro::Task<std::optional<QString>> RecordingRecoveryClient::recoverRecording(QString recordingId) {
  const QString method = QStringLiteral("recoverRecording");
  auto call = callChecked(messenger_, method, recordingId);
  const engine::MethodResponse response = co_await call;
  if (!response.value.isValid() || response.value.isNull()) co_return std::nullopt;
  const QString path = response.value.toString();
  if (path.isEmpty()) co_return std::nullopt;
  co_return path;
}

QCoro::Task<> RecordingRecoveryClient::cleanupRecording(QString recordingId) {
  const QString method = QStringLiteral("cleanupRecording");
  auto call = callChecked(messenger_, method, recordingId);
  co_await call;
}

}  // namespace app

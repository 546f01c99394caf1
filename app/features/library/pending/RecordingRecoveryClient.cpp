/*
 * Turns a recording id into calls on the recovery method channel and their replies into typed
 * results. Both public calls go through callChecked(), which sends the request, waits and throws
 * an AppException for a reply that isn't a success. The caller therefore meets a failed call as an
 * exception at its co_await, while an empty std::optional means the call worked but gave no path.
 */
#include "features/library/pending/RecordingRecoveryClient.h"

#include "engine/MethodChannel.h"
#include "services/AppException.h"

#include <QVariantMap>

namespace app {
namespace {

// The two-argument arg() fills both places in one pass, so a "%1" inside a message stays as it is.
// Code "busy" without a message gives "PlatformException(busy, null)".
QString failureText(const QString& method, const engine::MethodResponse& response) {
  if (response.isNotImplemented()) {
    return QStringLiteral("No implementation found for method %1 on channel %2")
        .arg(method, QLatin1String(RecordingRecoveryClient::kChannel));
  }
  return QStringLiteral("PlatformException(%1, %2)")
      .arg(response.code, response.message.value_or(QStringLiteral("null")));
}

// The strings are taken by value so that the coroutine keeps its own copies while suspended; the
// messenger is only referenced and must outlive the call.
QCoro::Task<engine::MethodResponse> callChecked(const engine::BinaryMessenger::Endpoint& messenger, QString method,
                                                QString recordingId) {
  const engine::MethodChannel channel(messenger, QString::fromLatin1(RecordingRecoveryClient::kChannel));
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
  // A missing value, a null one and, below, an empty string count alike as no path.
  if (!response.value.isValid() || response.value.isNull()) co_return std::nullopt;
  const QString path = response.value.toString();
  if (path.isEmpty()) co_return std::nullopt;
  co_return path;
}

QCoro::Task<> RecordingRecoveryClient::cleanupRecording(QString recordingId) {
  const QString method = QStringLiteral("cleanupRecording");
  auto call = callChecked(messenger_, method, recordingId);
  // The reply's value is dropped, but a failed call still throws here.
  co_await call;
}

}  // namespace app

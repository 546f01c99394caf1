/*
 * Sends the uploader's address and token to the runner and asks it about unfinished uploads, all
 * on one method channel. The object keeps no state but the messenger reference, so each call
 * stands alone. Refusals come back in the reply, except in holdsUploadOf(), which folds them into
 * false.
 */
#include "native/NativeUploadConfigChannel.h"

#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "native/NativeCall.h"

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>

namespace app {

namespace {
const QString kName = QString::fromLatin1(engine::channels::kNativeUploadConfig);
}

NativeUploadConfigChannel::NativeUploadConfigChannel(const engine::BinaryMessenger::Endpoint& messenger)
    : messenger_(messenger) {}

QCoro::Task<NativeReply<bool>> NativeUploadConfigChannel::configureNativeApiClient(NativeApiConfig config) const {
  const engine::MethodChannel channel(messenger_, kName);
  const QString method = QStringLiteral("configureNativeApiClient");
  const QVariant arguments = QVariantMap{{QStringLiteral("baseUrl"), config.baseUrl},
                                         {QStringLiteral("authToken"), config.authToken}};
  auto call = channel.call(method, arguments);
  const engine::MethodResponse response = co_await call;
  // A success with no value, or one that converts to false, gives false; from() drops the value
  // when the call failed, so an empty value means a failure and false an answer.
  co_return NativeReply<bool>::from(kName, method, response, response.value.isValid() && response.value.toBool());
}

QCoro::Task<NativeAck> NativeUploadConfigChannel::updateNativeAuthToken(QString authToken) const {
  auto call = native::callAcknowledged(messenger_, kName, QStringLiteral("updateNativeAuthToken"), QVariantMap{{QStringLiteral("authToken"), authToken}});
  co_return co_await call;
}

QCoro::Task<NativeAck> NativeUploadConfigChannel::clearNativeApiConfig() const {
  auto call = native::callAcknowledged(messenger_, kName, QStringLiteral("clearNativeApiConfig"));
  co_return co_await call;
}

QCoro::Task<bool> NativeUploadConfigChannel::holdsUploadOf(QString fileId) const {
  const engine::MethodChannel channel(messenger_, kName);
  auto call = channel.call(QStringLiteral("getIncompleteUploadSessions"));
  const engine::MethodResponse response = co_await call;
  // So false also covers a runner that could not answer.
  if (!response.isSuccess()) co_return false;
  // An answer without a value converts to an empty list, so it too ends in false.
  const QVariantList sessions = response.value.toList();
  co_return std::any_of(sessions.cbegin(), sessions.cend(), [&](const QVariant& session) {
    return session.toMap().value(QStringLiteral("fileId")).toString() == fileId;
  });
}

}  // namespace app

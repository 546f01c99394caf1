#include "native/PermissionsChannel.h"

#include "engine/ChannelArguments.h"
#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "native/NativeCall.h"

namespace app {

namespace {
const QString kName = QString::fromLatin1(engine::channels::kPermissions);
}

PermissionsChannel::PermissionsChannel(const engine::BinaryMessenger::Endpoint& messenger) : messenger_(messenger) {}

QCoro::Task<std::optional<PermissionsCheck>> PermissionsChannel::readCheck(QString method) const {
  const engine::MethodChannel channel(messenger_, kName);
  auto call = channel.call(method);
  const engine::MethodResponse response = co_await call;
  if (!response.isSuccess()) co_return std::nullopt;
  const engine::ChannelArguments answer(response.value);
  if (!answer.isMap()) co_return std::nullopt;
  co_return PermissionsCheck{answer.boolean(QStringLiteral("microphone")),
                             answer.boolean(QStringLiteral("screenCapture"))};
}

QCoro::Task<std::optional<bool>> PermissionsChannel::askBoolean(QString method) const {
  const engine::MethodChannel channel(messenger_, kName);
  auto call = channel.call(method);
  const engine::MethodResponse response = co_await call;
  co_return native::strictBoolean(response);
}

QCoro::Task<std::optional<PermissionsCheck>> PermissionsChannel::checkPermissions() const {
  return readCheck(QStringLiteral("checkPermissions"));
}

QCoro::Task<std::optional<PermissionsCheck>> PermissionsChannel::checkPermissionsWithRefresh() const {
  return readCheck(QStringLiteral("checkPermissionsWithRefresh"));
}

QCoro::Task<std::optional<bool>> PermissionsChannel::checkScreenCapturePermissionSimple() const {
  return askBoolean(QStringLiteral("checkScreenCapturePermissionSimple"));
}

QCoro::Task<std::optional<bool>> PermissionsChannel::requestMicrophonePermission() const {
  return askBoolean(QStringLiteral("requestMicrophonePermission"));
}

QCoro::Task<std::optional<bool>> PermissionsChannel::requestScreenCapturePermission() const {
  return askBoolean(QStringLiteral("requestScreenCapturePermission"));
}

QCoro::Task<std::optional<bool>> PermissionsChannel::forceRefreshScreenCapturePermission() const {
  return askBoolean(QStringLiteral("forceRefreshScreenCapturePermission"));
}

QCoro::Task<NativeAck> PermissionsChannel::openSystemSettings(QString type) const {
  return native::callAcknowledged(messenger_, kName, QStringLiteral("openSystemSettings"),
                                  QVariantMap{{QStringLiteral("type"), type}});
}

}  // namespace app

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

QCoro::Task<std::optional<PermissionsCheck>> PermissionsChannel::checkPermissions() const {
  const engine::MethodChannel channel(messenger_, kName);
  auto call = channel.call(QStringLiteral("checkPermissions"));
  const engine::MethodResponse response = co_await call;
  if (!response.isSuccess()) co_return std::nullopt;
  const engine::ChannelArguments answer(response.value);
  if (!answer.isMap()) co_return std::nullopt;
  co_return PermissionsCheck{answer.boolean(QStringLiteral("microphone")),
                             answer.boolean(QStringLiteral("screenCapture"))};
}

QCoro::Task<std::optional<bool>> PermissionsChannel::checkScreenCapturePermissionSimple() const {
  const engine::MethodChannel channel(messenger_, kName);
  auto call = channel.call(QStringLiteral("checkScreenCapturePermissionSimple"));
  const engine::MethodResponse response = co_await call;
  co_return native::strictBoolean(response);
}

}  // namespace app

#include "native/WindowControlChannel.h"

#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "native/NativeCall.h"

namespace app {

namespace {
const QString kName = QString::fromLatin1(engine::channels::kWindowControl);
}

WindowControlChannel::WindowControlChannel(const engine::BinaryMessenger::Endpoint& messenger) : messenger_(messenger) {}

QCoro::Task<NativeReply<QString>> WindowControlChannel::getDictationHotkey() const {
  const engine::MethodChannel channel(messenger_, kName);
  const QString method = QStringLiteral("getDictationHotkey");
  auto call = channel.call(method);
  const engine::MethodResponse response = co_await call;
  std::optional<QString> id;
  if (response.value.isValid() && !response.value.isNull()) id = response.value.toString();
  co_return NativeReply<QString>::from(kName, method, response, id);
}

QCoro::Task<std::optional<bool>> WindowControlChannel::checkAccessibilityPermissions() const {
  const engine::MethodChannel channel(messenger_, kName);
  auto call = channel.call(QStringLiteral("checkAccessibilityPermissions"));
  const engine::MethodResponse response = co_await call;
  co_return native::strictBoolean(response);
}

QCoro::Task<NativeAck> WindowControlChannel::requestAccessibilityPermissions() const {
  auto call = native::callAcknowledged(messenger_, kName, QStringLiteral("requestAccessibilityPermissions"));
  co_return co_await call;
}

QCoro::Task<NativeAck> WindowControlChannel::showHotkeySettings() const {
  auto call = native::callAcknowledged(messenger_, kName, QStringLiteral("showHotkeySettings"));
  co_return co_await call;
}

QCoro::Task<NativeAck> WindowControlChannel::showWindow() const {
  auto call = native::callAcknowledged(messenger_, kName, QStringLiteral("showWindow"));
  co_return co_await call;
}

QCoro::Task<NativeAck> WindowControlChannel::hideWindow() const {
  auto call = native::callAcknowledged(messenger_, kName, QStringLiteral("hideWindow"));
  co_return co_await call;
}

QCoro::Task<NativeAck> WindowControlChannel::startWindowDrag() const {
  auto call = native::callAcknowledged(messenger_, kName, QStringLiteral("startWindowDrag"));
  co_return co_await call;
}

}  // namespace app

/*
 * Turns each window, hot-key and dictation-panel request into a method call on one named channel
 * to the runner and hands the answer back as a coroutine result. Calls that need only success or
 * failure go through native::callAcknowledged, directly or by way of acknowledged(). The three
 * that read a value build a MethodChannel of their own, await the response and convert its value.
 */
#include "native/WindowControlChannel.h"

#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "native/NativeCall.h"

namespace app {

namespace {
// Built during static initialization, so a static object in another source file that calls this
// class from its constructor could still find the name empty.
const QString kName = QString::fromLatin1(engine::channels::kWindowControl);
}

// Keeps a reference, not a copy: the endpoint must outlive this object and its unfinished calls.
WindowControlChannel::WindowControlChannel(const engine::BinaryMessenger::Endpoint& messenger) : messenger_(messenger) {}

QCoro::Task<NativeReply<QString>> WindowControlChannel::getDictationHotkey() const {
  const engine::MethodChannel channel(messenger_, kName);
  const QString method = QStringLiteral("getDictationHotkey");
  auto call = channel.call(method);
  const engine::MethodResponse response = co_await call;
  std::optional<QString> id;
  // An invalid or null value leaves id empty, while an empty string from the runner stays a
  // present, empty id.
  if (response.value.isValid() && !response.value.isNull()) id = response.value.toString();
  co_return NativeReply<QString>::from(kName, method, response, id);
}

QCoro::Task<std::optional<bool>> WindowControlChannel::checkAccessibilityPermissions() const {
  const engine::MethodChannel channel(messenger_, kName);
  auto call = channel.call(QStringLiteral("checkAccessibilityPermissions"));
  const engine::MethodResponse response = co_await call;
  // Callers must look at the value inside: testing the optional itself is true even when it holds
  // false.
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

// Not a coroutine: it returns the helper's own task, so awaiting the result awaits the helper
// directly.
QCoro::Task<NativeAck> WindowControlChannel::acknowledged(QString method, QVariant arguments) const {
  return native::callAcknowledged(messenger_, kName, std::move(method), std::move(arguments));
}

QCoro::Task<NativeAck> WindowControlChannel::globalPaste() const {
  return acknowledged(QStringLiteral("globalPaste"));
}

QCoro::Task<NativeReply<QVariantMap>> WindowControlChannel::getFocusedWindow() const {
  const engine::MethodChannel channel(messenger_, kName);
  const QString method = QStringLiteral("getFocusedWindow");
  auto call = channel.call(method);
  const engine::MethodResponse response = co_await call;
  std::optional<QVariantMap> window;
  // The type is tested before toMap(), which would turn a value of another type into an empty map.
  if (response.value.typeId() == QMetaType::QVariantMap && !response.value.toMap().isEmpty()) {
    window = response.value.toMap();
  }
  co_return NativeReply<QVariantMap>::from(kName, method, response, window);
}

QCoro::Task<NativeAck> WindowControlChannel::showDictationHUD(bool offsetForRecording) const {
  // This argument travels as a one-entry map, {"offsetForRecording": true} for example, whereas
  // the update calls below send a bare value.
  return acknowledged(QStringLiteral("showDictationHUD"), QVariantMap{{QStringLiteral("offsetForRecording"), offsetForRecording}});
}

QCoro::Task<NativeAck> WindowControlChannel::hideDictationHUD() const {
  return acknowledged(QStringLiteral("hideDictationHUD"));
}

QCoro::Task<NativeAck> WindowControlChannel::preloadDictationHUD() const {
  return acknowledged(QStringLiteral("preloadDictationHUD"));
}

QCoro::Task<NativeAck> WindowControlChannel::updateDictationRecordingState(bool recording) const {
  // The boolean itself is the whole argument; wrapping it in a map would change what the runner
  // receives.
  return acknowledged(QStringLiteral("updateDictationRecordingState"), recording);
}

QCoro::Task<NativeAck> WindowControlChannel::updateDictationProcessingState(bool processing) const {
  return acknowledged(QStringLiteral("updateDictationProcessingState"), processing);
}

QCoro::Task<NativeAck> WindowControlChannel::updateDictationTranscriptionText(QString text) const {
  return acknowledged(QStringLiteral("updateDictationTranscriptionText"), std::move(text));
}

}  // namespace app

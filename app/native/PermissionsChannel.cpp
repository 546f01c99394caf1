/*
 * Asks the runner about permissions over one method channel and turns its loosely typed answers
 * into optionals. The public methods only pick a method name; readCheck parses the map answers and
 * askBoolean the plain booleans, while openSystemSettings does its own call because it sends an
 * argument and reports a sentence. A failed call comes back as a value here, so callers test the
 * result instead of catching a runner error.
 */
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

// The channel and the pending call are locals of the coroutine, so both stay alive across the
// suspension until the runner has answered.
QCoro::Task<std::optional<PermissionsCheck>> PermissionsChannel::readCheck(QString method) const {
  const engine::MethodChannel channel(messenger_, kName);
  auto call = channel.call(method);
  const engine::MethodResponse response = co_await call;
  if (!response.isSuccess()) co_return std::nullopt;
  const engine::ChannelArguments answer(response.value);
  if (!answer.isMap()) co_return std::nullopt;
  // The one entry the app reads must be a boolean when it is sent at all.
  const QVariant microphone = response.value.toMap().value(QStringLiteral("microphone"));
  // A missing or null "microphone" passes and stays none in the result, whereas a string such as
  // "yes" rejects the whole answer. "screenCapture" gets no such test, so a wrong type there does
  // not reject the rest.
  if (microphone.isValid() && !microphone.isNull() && microphone.typeId() != QMetaType::Bool) co_return std::nullopt;
  PermissionsCheck check{answer.boolean(QStringLiteral("microphone")), answer.boolean(QStringLiteral("screenCapture")), {}};
  const QVariant details = response.value.toMap().value(QStringLiteral("details"));
  if (details.typeId() == QMetaType::QVariantMap) {
    const QVariantMap given = details.toMap();
    // Other keys in "details" are dropped, and so is a value that is not a string.
    for (const char* key : {"microphone", "screenCapture", "accessibility"}) {
      const QVariant text = given.value(QLatin1String(key));
      if (text.typeId() != QMetaType::QString) continue;
      // Whitespace is collapsed before the cut, so padding does not use up the limit: a
      // 320-character sentence keeps its first 300. Text made only of blanks becomes empty and
      // gets no entry.
      const QString sentence = text.toString().simplified().left(PermissionsCheck::kMaxDetail);
      if (!sentence.isEmpty()) check.details.insert(QLatin1String(key), sentence);
    }
  }
  co_return check;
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

QCoro::Task<std::optional<QString>> PermissionsChannel::openSystemSettings(QString type) const {
  const engine::MethodChannel channel(messenger_, kName);
  auto call = channel.call(QStringLiteral("openSystemSettings"), QVariantMap{{QStringLiteral("type"), type}});
  const engine::MethodResponse response = co_await call;
  // None means success in this method, so a failed call has to return a sentence, or the caller
  // would take the settings for opened.
  if (!response.isSuccess()) co_return QStringLiteral("The settings could not be opened.");
  const engine::ChannelArguments answer(response.value);
  // An older runner answers nothing: it opened what it could.
  if (!answer.isMap() || answer.boolean(QStringLiteral("opened")).value_or(true)) co_return std::nullopt;
  // Reached only when the runner sent "opened" as false; a missing or blank message falls back to
  // the general sentence.
  const QString message = response.value.toMap().value(QStringLiteral("message")).toString().simplified();
  if (message.isEmpty()) co_return QStringLiteral("The settings could not be opened.");
  co_return message.left(PermissionsCheck::kMaxDetail);
}

}  // namespace app

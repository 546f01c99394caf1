#include "platform/audio_devices/SoundServerProbe.h"

#include "platform/audio_devices/SoundServerThread.h"
#include "platform/capture/PulseConnection.h"

namespace platform::audio_devices {

QCoro::Task<std::optional<QString>> soundServerProblem(platform::capture::PulseConnection& connection) {
  // One round trip, not only the connection: a server that stopped after it
  // accepted us still holds a ready connection.
  const std::optional<QString> reason = co_await onSoundServerThread([&connection]() -> std::optional<QString> {
    QString reason;
    if (connection.serverDefaults(&reason)) return std::nullopt;
    return reason;
  });
  if (!reason) co_return std::nullopt;
  co_return soundServerFailure(*reason);
}

QString soundServerFailure(QString reason) {
  if (reason.isEmpty()) reason = QStringLiteral("it did not answer");
  reason[0] = reason[0].toLower();
  return QStringLiteral("Cannot record from the sound server: ") + reason;
}

}  // namespace platform::audio_devices

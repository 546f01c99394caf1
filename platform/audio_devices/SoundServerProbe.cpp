#include "platform/audio_devices/SoundServerProbe.h"

#include "platform/audio_devices/SoundServerThread.h"
#include "platform/capture/PulseConnection.h"

namespace platform::audio_devices {

QCoro::Task<std::optional<QString>> soundServerProblem(platform::capture::PulseConnection& connection) {
  // One round trip, not only the connection: a server that stopped after it
  // accepted us still holds a ready connection.
  struct Answer {
    bool answered = false;  // also when the connection went before the answer
    QString reason;
  };
  const Answer answer = co_await onSoundServerThread(connection, [&connection] {
    Answer answer;
    answer.answered = connection.serverDefaults(&answer.reason).has_value();
    return answer;
  });
  if (answer.answered) co_return std::nullopt;
  co_return soundServerFailure(answer.reason);
}

QString soundServerFailure(QString reason) {
  if (reason.isEmpty()) reason = QStringLiteral("it did not answer");
  reason[0] = reason[0].toLower();
  return QStringLiteral("Cannot record from the sound server: ") + reason;
}

}  // namespace platform::audio_devices

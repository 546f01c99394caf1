/*
 * Sends recorder commands to the runner and returns its responses untouched. The public methods
 * name a command and delegate to call(), so telling success from an error or an unknown method is
 * left to the caller.
 */
#include "native/VoiceRecorderClient.h"

#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"

namespace app {

VoiceRecorderClient::VoiceRecorderClient(const engine::BinaryMessenger::Endpoint& messenger) : messenger_(messenger) {}

// Does not throw for an error response; it comes back as an ordinary value to inspect. The channel
// lives in the coroutine until the answer arrives.
QCoro::Task<engine::MethodResponse> VoiceRecorderClient::call(QString method, QVariant arguments) const {
  const engine::MethodChannel channel(messenger_, QString::fromLatin1(engine::channels::kVoiceRecorder));
  auto answer = channel.call(method, arguments);
  co_return co_await answer;
}

QCoro::Task<engine::MethodResponse> VoiceRecorderClient::startRecording(QString filePath) const {
  // The only command here that carries arguments; the path is sent as given, without a check for
  // an empty one.
  return call(QStringLiteral("startRecording"), QVariantMap{{QStringLiteral("filePath"), filePath}});
}

QCoro::Task<engine::MethodResponse> VoiceRecorderClient::stopRecording() const {
  return call(QStringLiteral("stopRecording"));
}

QCoro::Task<engine::MethodResponse> VoiceRecorderClient::pauseRecording() const {
  return call(QStringLiteral("pauseRecording"));
}

QCoro::Task<engine::MethodResponse> VoiceRecorderClient::resumeRecording() const {
  return call(QStringLiteral("resumeRecording"));
}

QCoro::Task<engine::MethodResponse> VoiceRecorderClient::getRecorderState() const {
  return call(QStringLiteral("getRecorderState"));
}

QCoro::Task<engine::MethodResponse> VoiceRecorderClient::stopMultipartRecording() const {
  return call(QStringLiteral("stopMultipartRecording"));
}

}  // namespace app

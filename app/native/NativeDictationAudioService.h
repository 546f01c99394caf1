#pragma once

#include "engine/BinaryMessenger.h"
#include "native/DictationAudioStream.h"

#include <QCoroTask>
#include <QPointer>

#include <chrono>
#include <memory>

namespace app {

// The app's client of the runner's dictation microphone: the control calls on
// "io.vantrel.app.native_dictation_audio" and the chunks of
// "io.vantrel.app.native_dictation_audio_stream". The stream is listened to
// before the runner is asked to start, so the first chunk is not missed.
// One capture at a time; each start makes a fresh stream. UI thread only.
class NativeDictationAudioService {
 public:
  explicit NativeDictationAudioService(const engine::BinaryMessenger::Endpoint& messenger);
  ~NativeDictationAudioService();
  NativeDictationAudioService(const NativeDictationAudioService&) = delete;
  NativeDictationAudioService& operator=(const NativeDictationAudioService&) = delete;

  // Chunks still in flight after the runner's stop answer arrive within this.
  static constexpr std::chrono::milliseconds kStopDrain{100};

  // The capture's stream; raises AppException when the runner refuses (then
  // nothing is left listening).
  QCoro::Task<std::shared_ptr<DictationAudioStream>> startCapture();
  // Stops the runner's capture, takes the chunks of the drain, then closes
  // the stream. Raises when the runner's stop fails (the stream is closed anyway).
  QCoro::Task<> stopCapture();
  QCoro::Task<> pauseCapture();
  QCoro::Task<> resumeCapture();
  // Stops listening and closes the stream at once, without asking the runner.
  void dispose();

  bool isListening() const { return listening_; }
  const std::shared_ptr<DictationAudioStream>& stream() const { return stream_; }

 private:
  QCoro::Task<> control(QString method, QString failureLog);
  void cancelSubscription();
  void closeStream();

  const engine::BinaryMessenger::Endpoint& messenger_;
  // The engine may go first at shutdown: then there is nothing to cancel.
  QPointer<engine::BinaryMessenger> messengerAlive_;
  std::shared_ptr<DictationAudioStream> stream_;
  bool listening_ = false;
  // Events of an earlier subscription are not this capture's.
  quint64 generation_ = 0;
  // Expires with the service: a stop still draining then touches nothing.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace app

#pragma once

#include "runner/channels/MethodChannelHandler.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace platform::capture {
class PulseConnection;
}

namespace runner {

class AudioFileRecorder;

// The voice recorder: records the default input into the file the app names,
// one recording at a time (a new start ends the previous one). Its level
// stream is SoundLevelStreamHandler's. Thread: main thread.
class VoiceRecorderChannel : public MethodChannelHandler {
 public:
  VoiceRecorderChannel(const engine::BinaryMessenger::Endpoint& messenger,
                       platform::capture::PulseConnection& soundServer);
  ~VoiceRecorderChannel() override;

 private:
  void startRecording(const engine::MethodCall& call, const engine::MethodResult& result);
  QCoro::Task<> startWhenServerAnswers(QString path, engine::MethodResult result);
  void stopRecording(const engine::MethodResult& result);
  void isRecording(const engine::MethodResult& result) const;

  platform::capture::PulseConnection& soundServer_;
  std::unique_ptr<AudioFileRecorder> audioRecorder_;
  std::optional<QString> currentRecordingPath_;
  quint64 requests_ = 0;  // starts and stops: a start that was asking the server knows of a later one
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace runner

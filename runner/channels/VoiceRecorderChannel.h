#pragma once

#include "runner/channels/MethodChannelHandler.h"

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
  void stopRecording(const engine::MethodResult& result);
  void isRecording(const engine::MethodResult& result) const;

  platform::capture::PulseConnection& soundServer_;
  std::unique_ptr<AudioFileRecorder> audioRecorder_;
  std::optional<QString> currentRecordingPath_;
};

}  // namespace runner

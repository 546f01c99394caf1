#pragma once

#include "runner/channels/MethodChannelHandler.h"

#include <optional>

namespace runner {

class NativeDictationAudioCapture;
struct DictationCaptureError;

// Start, pause, resume and stop of the dictation microphone stream, bound to
// the one capture whose chunks the stream channel carries. Thread: main thread.
class NativeDictationAudioChannel : public MethodChannelHandler {
 public:
  NativeDictationAudioChannel(const engine::BinaryMessenger::Endpoint& messenger,
                              NativeDictationAudioCapture& capture);

 private:
  using Operation = std::optional<DictationCaptureError> (NativeDictationAudioCapture::*)();
  void addFailing(const char* method, Operation operation, const char* code, const char* prefix);

  NativeDictationAudioCapture& capture_;
};

}  // namespace runner

#pragma once

#include "runner/channels/MethodChannelHandler.h"

namespace runner {

class NativeDictationAudioCapture;

// Start, pause, resume and stop of the dictation microphone stream, bound to
// the one capture whose chunks the stream channel carries. Thread: main thread.
class NativeDictationAudioChannel : public MethodChannelHandler {
 public:
  NativeDictationAudioChannel(const engine::BinaryMessenger::Endpoint& messenger,
                              NativeDictationAudioCapture& capture);

 private:
  NativeDictationAudioCapture& capture_;
};

}  // namespace runner

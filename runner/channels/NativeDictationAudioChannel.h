#pragma once

#include "runner/channels/MethodChannelHandler.h"

namespace runner {

class NativeDictationAudioCapture;

// Start and stop of the dictation microphone stream, bound to the one
// capture whose chunks the stream channel carries; its methods come with
// dictation audio. Thread: main thread.
class NativeDictationAudioChannel : public MethodChannelHandler {
 public:
  NativeDictationAudioChannel(const engine::BinaryMessenger::Endpoint& messenger,
                              NativeDictationAudioCapture& capture);

 private:
  NativeDictationAudioCapture& capture_;
};

}  // namespace runner

#pragma once

#include "runner/channels/MethodChannelHandler.h"

namespace runner {

// The voice recorder's controls; its methods come with the voice recorder.
// Thread: main thread.
class VoiceRecorderChannel : public MethodChannelHandler {
 public:
  explicit VoiceRecorderChannel(const engine::BinaryMessenger::Endpoint& messenger);
};

}  // namespace runner

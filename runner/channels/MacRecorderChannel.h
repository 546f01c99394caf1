#pragma once

#include "runner/channels/MethodChannelHandler.h"

namespace runner {

class Recorder;

// Start, stop and status of the native recorder; its methods come with the recorder. It logs for itself.
// Thread: main thread.
class MacRecorderChannel : public MethodChannelHandler {
 public:
  MacRecorderChannel(const engine::BinaryMessenger::Endpoint& messenger, Recorder& recorder);

 private:
  Recorder& recorder_;
};

}  // namespace runner

#pragma once

#include "runner/channels/MethodChannelHandler.h"

namespace runner {

class Recorder;

// The choice of the screen content to record: always the first display,
// which the recorder keeps for the next recordings. Thread: main thread.
class ScreenCaptureChannel : public MethodChannelHandler {
 public:
  ScreenCaptureChannel(const engine::BinaryMessenger::Endpoint& messenger, Recorder& recorder);

 private:
  Recorder& recorder_;
};

}  // namespace runner

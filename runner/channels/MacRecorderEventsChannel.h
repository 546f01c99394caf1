#pragma once

#include "engine/MethodChannel.h"

namespace runner {

// Runner to app only: recording-entry events. It registers no handler, so a
// call from the app is answered not-implemented by the engine. The events
// come with the recorder channels. Thread: main thread.
class MacRecorderEventsChannel {
 public:
  explicit MacRecorderEventsChannel(const engine::BinaryMessenger::Endpoint& messenger);

  const engine::MethodChannel& channel() const { return channel_; }

 private:
  engine::MethodChannel channel_;
};

}  // namespace runner

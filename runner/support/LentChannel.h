#pragma once

#include "engine/MethodChannel.h"

#include <optional>

namespace runner {

// A channel that a facility sends on but does not own: its handler lends it
// on registration and takes it back when it goes with its messenger, so the
// facility never sends into a destroyed window. Thread: main thread.
class LentChannel {
 public:
  void attach(const engine::MethodChannel& channel) { channel_ = channel; }
  void detach() { channel_.reset(); }
  // Null while nothing is lent: the facility then sends nothing.
  const engine::MethodChannel* get() const { return channel_ ? &*channel_ : nullptr; }

 private:
  std::optional<engine::MethodChannel> channel_;
};

}  // namespace runner

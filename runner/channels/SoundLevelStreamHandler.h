#pragma once

#include "engine/EventSink.h"

namespace runner {

// Streams the voice recorder's sound level while the app listens.
// Thread: main thread.
class SoundLevelStreamHandler : public engine::StreamHandler {
 public:
  std::optional<engine::StreamError> onListen(const QVariant& arguments,
                                              std::unique_ptr<engine::EventSink> sink) override;
  std::optional<engine::StreamError> onCancel(const QVariant& arguments) override;
  engine::EventSink* sink() const { return sink_.get(); }

 private:
  std::unique_ptr<engine::EventSink> sink_;
};

}  // namespace runner

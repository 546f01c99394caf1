#pragma once

#include "engine/EventSink.h"
#include "timing/ClockTimer.h"

namespace runner {

// The voice recorder's level stream: while the app listens, every 100 ms one
// list of 120 placeholder levels in decibels, each drawn uniformly from
// [-60, 0]; it reads nothing of the recorder. Thread: main thread (the timer
// runs on the runner's clock).
class SoundLevelStreamHandler : public engine::StreamHandler {
 public:
  static constexpr int kLevelsPerEvent = 120;

  std::optional<engine::StreamError> onListen(const QVariant& arguments,
                                              std::unique_ptr<engine::EventSink> sink) override;
  std::optional<engine::StreamError> onCancel(const QVariant& arguments) override;
  engine::EventSink* sink() const { return sink_.get(); }

 private:
  std::shared_ptr<engine::EventSink> sink_;
  timing::ClockTimer timer_;
};

}  // namespace runner

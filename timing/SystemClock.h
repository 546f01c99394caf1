#pragma once

#include "timing/Clock.h"

namespace timing {

// Real time: QDateTime for the wall clock, the starting thread's event
// dispatcher for timers (a timer is an id there, not an object of its own).
// A handle is cancelled or dropped on the thread that started it.
class SystemClock : public Clock {
 public:
  QDateTime now() const override;
  ClockTimer singleShot(std::chrono::milliseconds delay, std::function<void()> callback) override;
  ClockTimer repeating(std::chrono::milliseconds interval, std::function<void()> callback) override;
};

}  // namespace timing

#pragma once

#include "timing/Clock.h"

namespace timing {

// Real time: QDateTime for the wall clock, QTimer for timers.
class SystemClock : public Clock {
 public:
  QDateTime now() const override;
  ClockTimer singleShot(std::chrono::milliseconds delay, std::function<void()> callback) override;
  ClockTimer repeating(std::chrono::milliseconds interval, std::function<void()> callback) override;
};

}  // namespace timing

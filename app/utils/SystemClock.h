#pragma once

#include "utils/Clock.h"

namespace app {

// Real time: QDateTime for the wall clock, QTimer for timers.
class SystemClock : public Clock {
 public:
  QDateTime now() const override;
  ClockTimer singleShot(std::chrono::milliseconds delay, std::function<void()> callback) override;
  ClockTimer repeating(std::chrono::milliseconds interval, std::function<void()> callback) override;
};

}  // namespace app

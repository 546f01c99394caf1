#pragma once

#include "utils/Clock.h"

#include "protocols/socketio/TimerSource.h"
#include "utils/ClockTimer.h"

#include <unordered_map>

namespace app {


// The Socket.IO client's time-outs and reconnection delays on the app's
// clock, so that tests drive them on virtual time.
class ClockTimerSource final : public socketio::TimerSource {
 public:
  explicit ClockTimerSource(Clock& clock);
  ~ClockTimerSource() override;

  TimerId startSingleShot(std::chrono::milliseconds delay, std::function<void()> callback) override;
  void cancel(TimerId id) override;

 private:
  Clock& clock_;
  std::unordered_map<TimerId, ClockTimer> timers_;
  TimerId nextId_ = 1;
};

}  // namespace app

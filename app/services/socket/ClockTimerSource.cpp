#include "services/socket/ClockTimerSource.h"

#include "utils/Clock.h"

namespace app {

ClockTimerSource::ClockTimerSource(Clock& clock) : clock_(clock) {}

ClockTimerSource::~ClockTimerSource() = default;

socketio::TimerSource::TimerId ClockTimerSource::startSingleShot(std::chrono::milliseconds delay,
                                                                 std::function<void()> callback) {
  const TimerId id = nextId_++;
  timers_[id] = clock_.singleShot(delay, [this, id, callback = std::move(callback)] {
    // Both clocks run a copy of this callback, so dropping its handle is safe.
    timers_.erase(id);
    callback();
  });
  return id;
}

void ClockTimerSource::cancel(TimerId id) { timers_.erase(id); }

}  // namespace app

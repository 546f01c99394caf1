#pragma once

#include "protocols/socketio/TimerSource.h"

#include <optional>
#include <vector>

// Virtual time for the client's timers: nothing fires until advance(), which
// runs what falls due on the way in due order (equal times in start order),
// including timers that those callbacks start.
class ManualTimerSource final : public socketio::TimerSource {
 public:
  TimerId startSingleShot(std::chrono::milliseconds delay, std::function<void()> callback) override;
  void cancel(TimerId id) override;

  void advance(std::chrono::milliseconds step);
  int pendingCount() const;
  // Time from now to the next pending timer.
  std::optional<std::chrono::milliseconds> nextDelay() const;

 private:
  struct Pending {
    TimerId id;
    std::chrono::milliseconds due;
    std::function<void()> callback;
  };

  std::chrono::milliseconds now_{0};
  TimerId nextId_ = 1;
  std::vector<Pending> pending_;
};

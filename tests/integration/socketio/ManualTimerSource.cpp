/*
 * Keeps pending callbacks with absolute due times on a clock that moves only in advance(), so
 * timer-driven code runs without real waiting.
 */
#include "ManualTimerSource.h"

#include <algorithm>

socketio::TimerSource::TimerId ManualTimerSource::startSingleShot(std::chrono::milliseconds delay,
                                                                  std::function<void()> callback) {
  const TimerId id = nextId_++;
  // A negative delay counts as zero: the timer is due now, but still waits for the next advance().
  pending_.push_back({id, now_ + std::max(delay, std::chrono::milliseconds(0)), std::move(callback)});
  return id;
}

void ManualTimerSource::cancel(TimerId id) {
  std::erase_if(pending_, [id](const Pending& p) { return p.id == id; });
}

void ManualTimerSource::advance(std::chrono::milliseconds step) {
  const auto target = now_ + step;
  while (true) {
    const auto next = std::min_element(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
      return a.due != b.due ? a.due < b.due : a.id < b.id;
    });
    if (next == pending_.end() || next->due > target) break;
    // The clock stops at each due time, so a callback's new timer counts from there: in
    // advance(10), one fired at 4 that starts a 3 ms timer sees it fire at 7.
    now_ = next->due;
    // Taken out and erased before the call, since the callback may start or cancel timers and so
    // invalidate `next`.
    const auto callback = std::move(next->callback);
    pending_.erase(next);
    callback();
  }
  now_ = target;
}

int ManualTimerSource::pendingCount() const { return int(pending_.size()); }

std::optional<std::chrono::milliseconds> ManualTimerSource::nextDelay() const {
  if (pending_.empty()) return std::nullopt;
  const auto next = std::min_element(pending_.begin(), pending_.end(),
                                     [](const Pending& a, const Pending& b) { return a.due < b.due; });
  return next->due - now_;
}

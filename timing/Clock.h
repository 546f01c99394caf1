#pragma once

#include "timing/ClockTimer.h"

#include <QCoroTask>
#include <QDateTime>

#include <chrono>
#include <functional>

namespace timing {

// The source of time and timers of each deliverable. Everything that waits or
// reads the time goes through Clock::current(), so tests can install a
// VirtualClock and run hours of timers without waiting. The app library and
// the runner each link their own copy, so each has its own current clock.
// Threads: current() and setCurrent() belong to the main thread; a
// SystemClock timer fires on the thread that started it (which needs an event
// loop); a VirtualClock is driven by the one test thread that advances it.
class Clock {
 public:
  virtual ~Clock() = default;

  // Wall-clock time, in UTC.
  virtual QDateTime now() const = 0;
  // Runs `callback` once after `delay` (a negative delay counts as 0).
  [[nodiscard]] virtual ClockTimer singleShot(std::chrono::milliseconds delay,
                                              std::function<void()> callback) = 0;
  // Runs `callback` every `interval` until the handle is cancelled.
  [[nodiscard]] virtual ClockTimer repeating(std::chrono::milliseconds interval,
                                             std::function<void()> callback) = 0;

  // co_await clock.sleep(ms): resumes after `delay`. Destroying the awaiting
  // coroutine cancels the timer.
  QCoro::Task<> sleep(std::chrono::milliseconds delay);

  // The clock in use: the system clock unless a test installed another.
  static Clock& current();
  // nullptr restores the system clock. The caller keeps `clock` alive while installed.
  static void setCurrent(Clock* clock);
};

}  // namespace timing

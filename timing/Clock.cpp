/*
 * Keeps a pointer to the installed clock, falling back to a system clock built on first use, and
 * turns a single-shot timer into an awaitable sleep.
 */
#include "timing/Clock.h"

#include "timing/SystemClock.h"

#include <coroutine>

namespace timing {
namespace {

Clock* g_current = nullptr;

class SleepAwaiter {
 public:
  SleepAwaiter(Clock& clock, std::chrono::milliseconds delay) : clock_(clock), delay_(delay) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) {
    timer_ = clock_.singleShot(delay_, [waiting] { waiting.resume(); });
  }
  void await_resume() const noexcept {}

 private:
  Clock& clock_;
  std::chrono::milliseconds delay_;
  // Lives in the suspended coroutine's frame, so destroying that coroutine cancels the timer
  // before it could resume a dead handle.
  ClockTimer timer_;
};

}  // namespace

QCoro::Task<> Clock::sleep(std::chrono::milliseconds delay) { co_await SleepAwaiter(*this, delay); }

Clock& Clock::current() {
  if (g_current) return *g_current;
  static SystemClock systemClock;
  return systemClock;
}

void Clock::setCurrent(Clock* clock) { g_current = clock; }

}  // namespace timing

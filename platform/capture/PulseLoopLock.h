#pragma once

#include "platform/capture/PulseLibrary.h"

namespace platform::capture {

// Holds a threaded main loop's lock for one scope.
class PulseLoopLock {
 public:
  explicit PulseLoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pulse().pa_threaded_mainloop_lock(loop_); }
  ~PulseLoopLock() { pulse().pa_threaded_mainloop_unlock(loop_); }
  PulseLoopLock(const PulseLoopLock&) = delete;
  PulseLoopLock& operator=(const PulseLoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

}  // namespace platform::capture

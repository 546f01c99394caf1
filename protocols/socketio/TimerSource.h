#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>

namespace socketio {

// Every time-out and reconnection delay of the client goes through this
// seam, so a host can plug its own clock in and tests run on virtual time.
class TimerSource {
 public:
  using TimerId = quint64;  // never 0

  virtual ~TimerSource();

  // Runs callback once after delay, on the calling thread, unless cancelled first.
  virtual TimerId startSingleShot(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
  // An id that fired or was cancelled already is ignored.
  virtual void cancel(TimerId id) = 0;
};

}  // namespace socketio

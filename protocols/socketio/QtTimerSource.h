#pragma once

#include "protocols/socketio/TimerSource.h"

#include <memory>
#include <unordered_map>

class QTimer;

namespace socketio {

// The default TimerSource: real time, one QTimer per pending single-shot.
class QtTimerSource final : public TimerSource {
 public:
  QtTimerSource();
  ~QtTimerSource() override;

  TimerId startSingleShot(std::chrono::milliseconds delay, std::function<void()> callback) override;
  void cancel(TimerId id) override;

 private:
  std::unordered_map<TimerId, std::unique_ptr<QTimer>> timers_;
  TimerId nextId_ = 1;
};

}  // namespace socketio

#pragma once

#include "timing/ClockTimer.h"

#include <QDateTime>
#include <QEasingCurve>

#include <chrono>
#include <functional>

namespace runner {

// A value that moves from one number to another over a duration, on the
// clock seam (so panels animate on virtual time in tests). `onValue` runs on
// every frame and once with the end value; `onDone` after that. Starting
// again or stopping cancels the one before without its `onDone`.
// Thread: main thread.
class HUDTween {
 public:
  void start(double from, double to, std::chrono::milliseconds duration, QEasingCurve::Type easing,
             std::function<void(double)> onValue, std::function<void()> onDone = {});
  void stop();
  bool isRunning() const { return running_; }
  double value() const { return value_; }

 private:
  void frame();
  void finish();

  double from_ = 0;
  double to_ = 0;
  double value_ = 0;
  qint64 durationMs_ = 0;
  QDateTime started_;
  QEasingCurve curve_;
  bool running_ = false;
  std::function<void(double)> onValue_;
  std::function<void()> onDone_;
  timing::ClockTimer frames_;
  timing::ClockTimer end_;
};

}  // namespace runner

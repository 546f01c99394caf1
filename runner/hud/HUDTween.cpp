/*
 * Moves a number along an easing curve with two timers: a repeating one reports the eased value
 * for the time passed, and a single shot ends the run with the exact end value. start() and
 * finish() both go through stop() first, which cancels the two timers.
 */
#include "runner/hud/HUDTween.h"

#include "runner/hud/HUDStyle.h"
#include "timing/Clock.h"

#include <algorithm>

namespace runner {

void HUDTween::start(double from, double to, std::chrono::milliseconds duration, QEasingCurve::Type easing,
                     std::function<void(double)> onValue, std::function<void()> onDone) {
  stop();
  from_ = from;
  to_ = to;
  value_ = from;
  durationMs_ = std::max<qint64>(0, duration.count());
  curve_ = QEasingCurve(easing);
  onValue_ = std::move(onValue);
  onDone_ = std::move(onDone);
  running_ = true;
  auto& clock = timing::Clock::current();
  started_ = clock.now();
  if (onValue_) onValue_(value_);
  frames_ = clock.repeating(HUDStyle::kAnimationFrame, [this] { frame(); });
  end_ = clock.singleShot(std::chrono::milliseconds(durationMs_), [this] { finish(); });
}

void HUDTween::stop() {
  running_ = false;
  frames_.cancel();
  end_.cancel();
}

void HUDTween::frame() {
  if (!running_ || durationMs_ == 0) return;
  // Progress comes from the time passed, not from a count of frames, so late frames do not stretch
  // the run: 30 ms into 120 gives 0.25.
  const double t = std::clamp(double(started_.msecsTo(timing::Clock::current().now())) / double(durationMs_), 0.0, 1.0);
  value_ = from_ + (to_ - from_) * curve_.valueForProgress(t);
  if (onValue_) onValue_(value_);
}

void HUDTween::finish() {
  stop();
  value_ = to_;
  // The callbacks may start this tween again: keep what they need.
  auto onValue = onValue_;
  auto onDone = std::move(onDone_);
  if (onValue) onValue(value_);
  if (onDone) onDone();
}

}  // namespace runner

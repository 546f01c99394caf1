/*
 * Builds endless loops from a controller whose runs end: the repeat methods set the mode and start
 * a run, and each finish report starts the next run according to that mode. Both ways of stopping
 * set the mode first, so a finish report that arrives afterwards starts nothing.
 */
#include "widgets/PulseAnimation.h"

namespace app {

PulseAnimation::PulseAnimation(int durationMs, qreal from, qreal to, AnimationController::Curve curve)
    : controller_(durationMs), from_(from), to_(to), curve_(curve) {
  controller_.setOnTick([this] {
    if (onTick_) onTick_();
  });
  controller_.setOnFinished([this](AnimationController::Status status) { onFinished(status); });
}

qreal PulseAnimation::value() const {
  // With from 1, to 1.2 and a curve result of 0.5 this gives 1.1.
  return from_ + (to_ - from_) * AnimationController::transform(curve_, controller_.value());
}

void PulseAnimation::repeatBackAndForth() {
  mode_ = Mode::backAndForth;
  // A run already heading down is left alone; onFinished turns it round at the end.
  if (controller_.status() == AnimationController::Status::reverse) return;
  controller_.value() >= 1 ? controller_.reverse() : controller_.forward();
}

void PulseAnimation::repeatForward() {
  mode_ = Mode::forwardLoop;
  if (controller_.value() >= 1) controller_.setValue(0);
  controller_.forward();
}

void PulseAnimation::stop() {
  mode_ = Mode::stopped;
  controller_.stop();
  if (onTick_) onTick_();
}

void PulseAnimation::stopAndReset() {
  mode_ = Mode::stopped;
  controller_.setValue(0);
}

void PulseAnimation::onFinished(AnimationController::Status status) {
  switch (mode_) {
    case Mode::stopped:
      return;
    case Mode::backAndForth:
      status == AnimationController::Status::completed ? controller_.reverse() : controller_.forward();
      return;
    case Mode::forwardLoop:
      controller_.setValue(0);
      controller_.forward();
      return;
  }
}

}  // namespace app

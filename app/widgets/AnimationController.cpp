/*
 * Moves a value towards 0 or 1 by elapsed clock time, not by counting frames, so a late frame
 * lands where it should be. Starting a run records its start and end time, then each frame
 * computes the value and books the next one until the end time is reached. A single pending frame
 * is held, and every new run, stop or direct set cancels it first. Easing is separate: callers
 * pass the linear value through transform().
 */
#include "widgets/AnimationController.h"

#include "theme.h"
#include "utils/Clock.h"

#include <QEasingCurve>
#include <QPointF>

#include <chrono>
#include <cmath>

namespace app {
namespace {

qint64 nowMs() { return Clock::current().now().toMSecsSinceEpoch(); }

QEasingCurve cubic(qreal x1, qreal y1, qreal x2, qreal y2) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
  return curve;
}

}  // namespace

AnimationController::AnimationController(int durationMs) : durationMs_(qMax(1, durationMs)) {}

void AnimationController::forward() { run(Status::forward, 1); }

void AnimationController::reverse() { run(Status::reverse, 0); }

void AnimationController::stop() {
  frame_.cancel();
  // A run halted midway counts as dismissed unless the value has reached 1; the finished callback
  // is not called.
  if (isAnimating()) status_ = value_ >= 1 ? Status::completed : Status::dismissed;
}

void AnimationController::setValue(qreal value) {
  frame_.cancel();
  value_ = qBound<qreal>(0, value, 1);
  status_ = value_ >= 1 ? Status::completed : Status::dismissed;
  if (onTick_) onTick_();
}

void AnimationController::run(Status direction, qreal target) {
  frame_.cancel();
  status_ = direction;
  startValue_ = value_;
  target_ = target;
  startMs_ = nowMs();
  // Going from 0.25 to 1 with a duration of 200 ms takes 0.75 * 200 = 150 ms.
  endMs_ = startMs_ + qint64(std::ceil(std::abs(target - value_) * durationMs_));
  // Already at the target: both callbacks run before forward() or reverse() returns.
  if (endMs_ <= startMs_) {
    finish();
    return;
  }
  scheduleFrame();
}

void AnimationController::scheduleFrame() {
  const qint64 now = nowMs();
  // The last step is shortened so that it falls on the end time instead of a full frame later.
  const qint64 next = qMin(now + Theme::Motion::frameMs, endMs_);
  frame_ = Clock::current().singleShot(std::chrono::milliseconds(next - now), [this] { onFrame(); });
}

void AnimationController::onFrame() {
  const qint64 now = nowMs();
  if (now >= endMs_) {
    finish();
    return;
  }
  const qreal travelled = qreal(now - startMs_) / durationMs_;
  value_ = target_ > startValue_ ? qMin(target_, startValue_ + travelled)
                                 : qMax(target_, startValue_ - travelled);
  // Booked before the callback runs, so a callback that calls stop() or setValue() cancels this
  // frame; the other way round, the run would go on after it.
  scheduleFrame();
  if (onTick_) onTick_();
}

void AnimationController::finish() {
  frame_.cancel();
  value_ = target_;
  status_ = target_ >= 1 ? Status::completed : Status::dismissed;
  if (onTick_) onTick_();
  if (onFinished_) onFinished_(status_);
}

qreal AnimationController::transform(Curve curve, qreal t) {
  static const QEasingCurve easeIn = cubic(0.42, 0, 1, 1);
  static const QEasingCurve easeOut = cubic(0, 0, 0.58, 1);
  static const QEasingCurve easeInOut = cubic(0.42, 0, 0.58, 1);
  t = qBound<qreal>(0, t, 1);
  switch (curve) {
    case Curve::linear: return t;
    case Curve::easeIn: return easeIn.valueForProgress(t);
    case Curve::easeOut: return easeOut.valueForProgress(t);
    case Curve::easeInOut: return easeInOut.valueForProgress(t);
    case Curve::easeOutCubic: return 1 - std::pow(1 - t, 3);
    case Curve::easeInOutCubic: return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
    case Curve::easeOutBack: {
      constexpr qreal c1 = 1.70158;
      constexpr qreal c3 = c1 + 1;
      return 1 + c3 * std::pow(t - 1, 3) + c1 * std::pow(t - 1, 2);
    }
  }
  return t;
}

}  // namespace app

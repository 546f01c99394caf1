#pragma once

#include "utils/ClockTimer.h"

#include <QtGlobal>

#include <functional>

namespace app {

// A value running between 0 and 1 over a fixed duration, stepped by frames of
// the app's Clock, so a test on a VirtualClock sees every frame at its time.
class AnimationController {
 public:
  enum class Status { dismissed, forward, reverse, completed };
  enum class Curve { linear, easeIn, easeOut, easeInOut, easeOutCubic, easeInOutCubic, easeOutBack };

  explicit AnimationController(int durationMs);

  // Called after every change of value (each frame, and setValue()).
  void setOnTick(std::function<void()> onTick) { onTick_ = std::move(onTick); }
  // Called when a run ends: completed after forward(), dismissed after reverse().
  void setOnFinished(std::function<void(Status)> onFinished) { onFinished_ = std::move(onFinished); }

  // Run from the current value up to 1 or down to 0, taking the share of the
  // duration that the distance left asks for.
  void forward();
  void reverse();
  void stop();
  void setValue(qreal value);

  qreal value() const { return value_; }
  Status status() const { return status_; }
  bool isAnimating() const { return status_ == Status::forward || status_ == Status::reverse; }
  int durationMs() const { return durationMs_; }
  // Takes effect from the next run.
  void setDuration(int durationMs) { durationMs_ = qMax(1, durationMs); }

  // The standard cubic curves (ease-in 0.42,0,1,1; ease-out 0,0,0.58,1; ease-in-out 0.42,0,0.58,1),
  // the cubic polynomials (ease-out 1-(1-t)^3, in-out), and ease-out-back,
  // which overshoots 1 by about 10 % before settling.
  static qreal transform(Curve curve, qreal t);

 private:
  void run(Status direction, qreal target);
  void scheduleFrame();
  void onFrame();
  void finish();

  int durationMs_;
  qreal value_ = 0;
  Status status_ = Status::dismissed;
  qreal startValue_ = 0;
  qreal target_ = 0;
  qint64 startMs_ = 0;
  qint64 endMs_ = 0;
  ClockTimer frame_;
  std::function<void()> onTick_;
  std::function<void(Status)> onFinished_;
};

}  // namespace app

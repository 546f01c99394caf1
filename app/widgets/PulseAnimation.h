#pragma once

#include "widgets/AnimationController.h"

#include <QtGlobal>

#include <functional>

namespace app {

// A looping AnimationController on the app clock: back and forth (a
// breathing scale) or forward again and again (a turning icon), mapped from
// `from` to `to` through `curve`. UI thread only.
class PulseAnimation {
 public:
  enum class Mode { stopped, backAndForth, forwardLoop };

  PulseAnimation(int durationMs, qreal from, qreal to,
                 AnimationController::Curve curve = AnimationController::Curve::easeInOut);

  // Called on each frame and on every stop or reset.
  void setOnTick(std::function<void()> onTick) { onTick_ = std::move(onTick); }

  void repeatBackAndForth();
  void repeatForward();
  // Holds the current value.
  void stop();
  // Stops and returns to `from`.
  void stopAndReset();

  Mode mode() const { return mode_; }
  bool isRunning() const { return mode_ != Mode::stopped; }
  // The controller's own 0..1 value, and the mapped one.
  qreal progress() const { return controller_.value(); }
  qreal value() const;

 private:
  void onFinished(AnimationController::Status status);

  AnimationController controller_;
  qreal from_;
  qreal to_;
  AnimationController::Curve curve_;
  Mode mode_ = Mode::stopped;
  std::function<void()> onTick_;
};

}  // namespace app

#pragma once

#include "widgets/AnimationController.h"

#include <QColor>

#include <functional>

namespace app {

// A colour that moves to each new target over a fixed time instead of
// jumping, e.g. a button's hover background.
class ColorTransition {
 public:
  ColorTransition(int durationMs, AnimationController::Curve curve, std::function<void()> onTick);

  // From the colour shown now; the same target again changes nothing.
  void animateTo(const QColor& target);
  void jumpTo(const QColor& color);
  void setTarget(const QColor& target, bool animated) { animated ? animateTo(target) : jumpTo(target); }

  QColor value() const;
  QColor target() const { return to_; }
  bool isAnimating() const { return controller_.isAnimating(); }

 private:
  AnimationController controller_;
  AnimationController::Curve curve_;
  QColor from_;
  QColor to_;
};

}  // namespace app

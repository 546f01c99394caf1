#include "widgets/ColorTransition.h"

#include "theme.h"

namespace app {
namespace {

// Transparent ends keep their neighbour's hue, so a fade from nothing to a
// tint does not pass through grey.
QColor withHueOf(const QColor& color, const QColor& other) {
  if (color.alpha() != 0 || !other.isValid()) return color;
  QColor c = other;
  c.setAlpha(0);
  return c;
}

}  // namespace

ColorTransition::ColorTransition(int durationMs, AnimationController::Curve curve,
                                 std::function<void()> onTick)
    : controller_(durationMs), curve_(curve), from_(Qt::transparent), to_(Qt::transparent) {
  controller_.setValue(1);
  controller_.setOnTick(std::move(onTick));
}

void ColorTransition::animateTo(const QColor& target) {
  if (target == to_) return;
  from_ = value();
  to_ = target;
  controller_.setValue(0);
  controller_.forward();
}

void ColorTransition::jumpTo(const QColor& color) {
  from_ = color;
  to_ = color;
  controller_.setValue(1);
}

QColor ColorTransition::value() const {
  const qreal t = AnimationController::transform(curve_, controller_.value());
  if (t >= 1) return to_;
  return Theme::mix(withHueOf(from_, to_), withHueOf(to_, from_), t);
}

}  // namespace app

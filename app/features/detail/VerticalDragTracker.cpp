/*
 * Turns press, move and release positions into vertical steps, and reports a press that never
 * became a drag as a tap.
 */
#include "features/detail/VerticalDragTracker.h"

#include <cmath>

namespace app {

void VerticalDragTracker::press(const QPointF& at) {
  pressed_ = true;
  dragging_ = false;
  pressAt_ = lastAt_ = at;
}

std::optional<qreal> VerticalDragTracker::move(const QPointF& at) {
  if (!pressed_) return std::nullopt;
  if (!dragging_) {
    const QPointF moved = at - pressAt_;
    if (std::abs(moved.y()) < kSlop || std::abs(moved.y()) < std::abs(moved.x())) return std::nullopt;
    dragging_ = true;
    // The first step counts from the press point, so nothing is lost: press at y 100, move to 106,
    // and 6 is returned.
    lastAt_ = pressAt_;
  }
  const qreal dy = at.y() - lastAt_.y();
  lastAt_ = at;
  if (dy == 0) return std::nullopt;
  return dy;
}

VerticalDragTracker::Ended VerticalDragTracker::release() {
  if (!pressed_) return Ended::none;
  const Ended ended = dragging_ ? Ended::drag : Ended::tap;
  pressed_ = dragging_ = false;
  return ended;
}

}  // namespace app

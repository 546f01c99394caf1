#pragma once

#include <QPointF>
#include <QtGlobal>

#include <optional>

namespace app {

// Tells a vertical drag from a tap in a stream of pointer positions: a
// press becomes a drag once it has moved 4 px, more up or down than sideways.
class VerticalDragTracker {
 public:
  static constexpr qreal kSlop = 4;

  void press(const QPointF& at);
  // The vertical movement since the last report, once dragging.
  std::optional<qreal> move(const QPointF& at);
  enum class Ended { none, tap, drag };
  Ended release();
  // A gesture that will not finish (the pointer was taken away).
  Ended cancel() { return release(); }
  bool isPressed() const { return pressed_; }
  bool isDragging() const { return dragging_; }

 private:
  bool pressed_ = false;
  bool dragging_ = false;
  QPointF pressAt_;
  QPointF lastAt_;
};

}  // namespace app

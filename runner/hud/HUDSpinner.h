#pragma once

#include <QPainter>
#include <QPointF>

namespace runner {

// The spinning progress indicator without a known end: twelve spokes, the
// brightest one moving on by one at each step. Thread: main thread.
struct HUDSpinner {
  static constexpr int kSteps = 12;
  // `side`: the indicator's box; `step`: 0 .. kSteps - 1.
  static void paint(QPainter& painter, const QPointF& centre, qreal side, int step);
};

}  // namespace runner

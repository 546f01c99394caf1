#pragma once

#include <QColor>
#include <QMargins>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace app {

// A blurred drop shadow under a rounded card. Widgets that cast one keep
// margins() free around the card so the shadow is not clipped.
struct SoftShadow {
  QColor color;
  qreal blur = 0;
  QPointF offset;

  QMargins margins() const;
  void paint(QPainter& painter, const QRectF& card, qreal radius) const;
};

}  // namespace app

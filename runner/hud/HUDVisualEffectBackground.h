#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>

namespace runner {

// The dark background of a panel. X11 has no blur behind windows: the
// heads-up material is a translucent dark fill, with a black tint of
// `darkness` over it, clipped to a rounded rectangle. Without a compositor
// the window is opaque and the fill shows as is. Thread: main thread.
struct HUDVisualEffectBackground {
  double darkness = 0;  // 0..1; 0: no tint
  double cornerRadius = 0;

  // A (2r + 1)-square opaque black rounded rectangle of radius r on
  // transparency: stretched at its r insets, it clips to radius r at any size.
  static QImage roundedMask(double cornerRadius);

  bool hasTint() const { return darkness > 0; }
  // Black at `darkness`.
  QColor tintColor() const;
  void paint(QPainter& painter, const QRectF& rect) const;
};

}  // namespace runner

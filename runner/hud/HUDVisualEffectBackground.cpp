/*
 * Paints a rounded dark fill with an optional black tint over it, and makes a small rounded mask
 * image meant for stretching.
 */
#include "runner/hud/HUDVisualEffectBackground.h"

#include "runner/hud/HUDStyle.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace runner {

QImage HUDVisualEffectBackground::roundedMask(double cornerRadius) {
  const double r = std::max(0.0, cornerRadius);
  // Radius 16 gives a side of 33: two corners of 16 and one pixel between them to stretch. Radius
  // 0 still gives one pixel.
  const int side = int(std::ceil(r * 2 + 1));
  QImage mask(side, side, QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  QPainter p(&mask);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawRoundedRect(QRectF(0, 0, side, side), r, r);
  return mask;
}

QColor HUDVisualEffectBackground::tintColor() const {
  QColor tint(Qt::black);
  // darkness is a public field that nothing else bounds, and an alpha must lie within 0 and 1.
  tint.setAlphaF(float(std::clamp(darkness, 0.0, 1.0)));
  return tint;
}

void HUDVisualEffectBackground::paint(QPainter& painter, const QRectF& rect) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  QPainterPath shape;
  shape.addRoundedRect(rect, cornerRadius, cornerRadius);
  painter.fillPath(shape, HUDStyle::materialFill());
  if (hasTint()) painter.fillPath(shape, tintColor());
  painter.restore();
}

}  // namespace runner

/*
 * Paints a disc with a centred rounded square, both sized from the one value given to the
 * constructor.
 */
#include "runner/hud/HUDStopButton.h"

#include "runner/hud/HUDStyle.h"

#include <QPainter>

namespace runner {

HUDStopButton::HUDStopButton(qreal size, QWidget* parent) : HUDButtonBase(parent), size_(size) {
  setFixedSize(sizeHint());
}

// Rounds to whole pixels for the widget's fixed size, while painting keeps the unrounded size_.
QSize HUDStopButton::sizeHint() const { return QSizeF(size_, size_).toSize(); }

QColor HUDStopButton::fillColor() const {
  QColor hovered = HUDStyle::stopRed();
  hovered.setAlphaF(float(HUDStyle::kStopHoverOpacity));
  return hoverMix(HUDStyle::stopRed(), hovered);
}

// With a size of 50 and a scale of 0.32 the side is 16 and the offset (50 - 16) / 2 = 17.
QRectF HUDStopButton::squareRect() const {
  const qreal side = size_ * HUDStyle::kStopSquareScale;
  return {(size_ - side) / 2, (size_ - side) / 2, side, side};
}

void HUDStopButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fillColor());
  p.drawEllipse(QRectF(0, 0, size_, size_));
  p.setBrush(Qt::white);
  p.drawRoundedRect(squareRect(), HUDStyle::kStopSquareRadius, HUDStyle::kStopSquareRadius);
}

}  // namespace runner

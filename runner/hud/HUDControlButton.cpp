/*
 * Paints a disc whose fill follows the hover amount of HUDButtonBase, with a bar or a close icon
 * centred on it by iconRect.
 */
#include "runner/hud/HUDControlButton.h"

#include "runner/hud/HUDIcons.h"
#include "runner/hud/HUDStyle.h"

#include <QPainter>

namespace runner {

HUDControlButton::HUDControlButton(ButtonType type, qreal size, QWidget* parent)
    : HUDButtonBase(parent), type_(type), size_(size) {
  setFixedSize(sizeHint());
}

QSize HUDControlButton::sizeHint() const { return QSizeF(size_, size_).toSize(); }

QColor HUDControlButton::fillColor() const {
  return hoverMix(HUDStyle::white(HUDStyle::kControlFillOpacity), HUDStyle::white(HUDStyle::kControlFillHoverOpacity));
}

// Both icons share the width, but the bar has a fixed height: at size 20 and a scale of 0.5, the
// close icon fills 10 by 10 from (5, 5).
QRectF HUDControlButton::iconRect() const {
  const qreal w = size_ * HUDStyle::kControlIconScale;
  const qreal h = type_ == ButtonType::minimize ? HUDStyle::kMinimizeBarHeight : w;
  return {(size_ - w) / 2, (size_ - h) / 2, w, h};
}

void HUDControlButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fillColor());
  p.drawEllipse(QRectF(0, 0, size_, size_));
  if (type_ == ButtonType::minimize) {
    // The pen is still off, so the bar gets no outline.
    p.setBrush(Qt::white);
    p.drawRect(iconRect());
  } else {
    HUDIcons::paint(p, HUDIcons::kClose, iconRect());
  }
}

}  // namespace runner

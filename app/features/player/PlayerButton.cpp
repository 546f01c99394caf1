/*
 * Draws a fixed-size icon button from stored properties: the setters record a value and request a
 * repaint, and paintEvent() combines them.
 */
#include "features/player/PlayerButton.h"

#include "features/player/PlayerPalette.h"

#include <QPainter>

namespace app {

PlayerButton::PlayerButton(const QString& objectName, PlayerIcon icon, int size, std::function<void()> onClick,
                           QWidget* parent)
    : QAbstractButton(parent), icon_(icon), size_(size) {
  setObjectName(objectName);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(size, size);
  // With an empty callback nothing is connected, so a click cannot call an empty std::function.
  if (onClick) connect(this, &QAbstractButton::clicked, this, [onClick] { onClick(); });
}

void PlayerButton::setIcon(PlayerIcon icon) {
  if (icon_ == icon) return;
  icon_ = icon;
  update();
}

void PlayerButton::setBacking(Backing backing) {
  backing_ = backing;
  update();
}

void PlayerButton::setColor(const QColor& color) {
  color_ = color;
  update();
}

void PlayerButton::setFaded(bool faded) {
  if (faded_ == faded) return;
  faded_ = faded;
  update();
}

void PlayerButton::setScale(qreal scale) {
  scale_ = scale;
  update();
}

void PlayerButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF full = rect();
  const qreal s = qMin(full.width(), full.height()) * scale_;
  const QRectF box(full.center().x() - s / 2, full.center().y() - s / 2, s, s);
  if (backing_ != Backing::none) {
    p.setPen(Qt::NoPen);
    p.setBrush(PlayerPalette::capsule());
    // For a side of 60 the round backing has a radius of 30, a full circle, and the capsule one of
    // 18.
    const qreal radius = backing_ == Backing::round ? s / 2 : s * 0.3;
    p.drawRoundedRect(box.intersected(full.adjusted(0, 0, 0, 0)).isEmpty() ? full : box, radius, radius);
  }
  QColor c = color_;
  // The two reductions multiply: an opaque icon that is both faded and disabled is drawn at 0.5 ×
  // 0.4 = 0.2.
  if (faded_) c.setAlphaF(c.alphaF() * 0.5);
  if (!isEnabled()) c.setAlphaF(c.alphaF() * 0.4);
  paintPlayerIcon(p, icon_, box, s * 0.55, c);
}

}  // namespace app

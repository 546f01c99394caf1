/*
 * Draws a glyph on a black disc whose opacity follows two flags, active and hovered. Each change
 * of a flag sends disc_ towards the colour from discColor(), and its callback repaints the button
 * as the colour moves.
 */
#include "features/detail/FloatingControlButton.h"

#include "theme.h"

#include <QPainter>

namespace app {

FloatingControlButton::FloatingControlButton(Glyph icon, const QString& tooltip, std::function<void()> onTap,
                                             QWidget* parent)
    : QAbstractButton(parent),
      icon_(icon),
      disc_(Theme::IconButton::fadeMs, AnimationController::Curve::easeOut, [this] { update(); }) {
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(kSize, kSize);
  if (onTap) connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
  // Sets the resting colour directly, so the first paint shows no fade.
  disc_.jumpTo(discColor(false, false));
}

QColor FloatingControlButton::discColor(bool active, bool hovered) {
  // Over any video: black discs, white glyphs.
  const qreal alpha = active ? 0.75 : hovered ? 0.3 : 0.45;
  return QColor::fromRgbF(0, 0, 0, float(alpha));
}

void FloatingControlButton::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  disc_.animateTo(discColor(active_, hovered_));
}

void FloatingControlButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  disc_.animateTo(discColor(active_, hovered_));
  QAbstractButton::enterEvent(event);
}

void FloatingControlButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  disc_.animateTo(discColor(active_, hovered_));
  QAbstractButton::leaveEvent(event);
}

void FloatingControlButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(active_ ? QPen(QColor(255, 255, 255, 120), 1) : Qt::NoPen);
  p.setBrush(disc_.value());
  // Half a pixel in on each side keeps the one-pixel outline inside the widget, from 0 to 36.
  p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  paintGlyph(p, icon_, QRectF(rect()), kGlyph, Qt::white);
}

}  // namespace app

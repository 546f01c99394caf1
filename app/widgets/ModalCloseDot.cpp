/*
 * Implements a round button whose look depends on two flags, hovered_ and inert_. Changes to
 * either go through refresh, which fades the disc to the colour from targetColor and repaints; a
 * theme change jumps to the new colour without a fade.
 */
#include "widgets/ModalCloseDot.h"

#include "widgets/Glyph.h"
#include "widgets/ThemeController.h"

#include <QPainter>

namespace app {

using Metrics = Theme::CloseDot;

ModalCloseDot::ModalCloseDot(QWidget* parent)
    : QAbstractButton(parent),
      color_(Metrics::fadeMs, AnimationController::Curve::linear, [this] { update(); }) {
  setObjectName(QStringLiteral("modalCloseDot"));
  setAccessibleName(QStringLiteral("Close"));
  setToolTip(QStringLiteral("Close (Esc)"));
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  refresh(false);
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { refresh(false); });
}

QSize ModalCloseDot::sizeHint() const { return QSize(Metrics::size, Metrics::size); }

void ModalCloseDot::setInert(bool inert) {
  // The hover flag is left alone. A dot made inert under the pointer turns to the resting colour,
  // and shows the hover colour again when released with the pointer still there.
  inert_ = inert;
  refresh(true);
}

QColor ModalCloseDot::targetColor() const {
  const Theme::Colors& c = ThemeController::current().colors;
  return showsCross() ? c.closeDotHover : c.closeDot;
}

void ModalCloseDot::refresh(bool animated) {
  color_.setTarget(targetColor(), animated);
  update();
}

void ModalCloseDot::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  hovered_ = true;
  refresh(true);
}

void ModalCloseDot::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  hovered_ = false;
  refresh(true);
}

void ModalCloseDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color_.value());
  p.drawEllipse(QRectF(rect()));
  if (drawsCross()) {
    const QColor cross = ThemeController::current().colors.closeDotCross;
    // Only the disc fades between colours; the cross changes strength with the first repaint after
    // a hover change.
    paintGlyph(p, Glyph::close, rect(), Metrics::cross, showsCross() ? cross : Theme::faded(cross, 0.75));
  }
}

}  // namespace app

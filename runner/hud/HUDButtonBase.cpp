/*
 * Turns pointer enter and leave into a tweened hover amount, which derived buttons turn into a
 * colour through hoverMix as they paint, and runs the stored action on a click.
 */
#include "runner/hud/HUDButtonBase.h"

#include "runner/hud/HUDStyle.h"

namespace runner {

HUDButtonBase::HUDButtonBase(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (action_) action_();
  });
}

void HUDButtonBase::setHovering(bool hovering) {
  if (hovering == hovering_) return;
  hovering_ = hovering;
  // Starts from the current amount, so a pointer that leaves halfway through the fade turns it
  // back without a jump.
  hover_.start(hoverAmount_, hovering ? 1.0 : 0.0, HUDStyle::kHoverFade, QEasingCurve::InOutQuad, [this](double v) {
    hoverAmount_ = v;
    update();
  });
}

QColor HUDButtonBase::hoverMix(const QColor& normal, const QColor& hovered) const {
  // Alpha is mixed as well: white at 0.12 and at 0.18 gives 0.15 at half hover.
  const auto mix = [t = hoverAmount_](float a, float b) { return a + (b - a) * float(t); };
  return QColor::fromRgbF(mix(normal.redF(), hovered.redF()), mix(normal.greenF(), hovered.greenF()),
                          mix(normal.blueF(), hovered.blueF()), mix(normal.alphaF(), hovered.alphaF()));
}

void HUDButtonBase::enterEvent(QEnterEvent* event) {
  setHovering(true);
  QAbstractButton::enterEvent(event);
}

void HUDButtonBase::leaveEvent(QEvent* event) {
  setHovering(false);
  QAbstractButton::leaveEvent(event);
}

}  // namespace runner

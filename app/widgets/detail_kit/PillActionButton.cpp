/*
 * A fixed-size button that shows either a glyph or a progress ring, as its stored action says, and
 * runs that action's callback when clicked.
 */
#include "widgets/detail_kit/PillActionButton.h"

#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QPainter>

namespace app {

PillActionButton::PillActionButton(QWidget* parent) : QAbstractButton(parent) {
  setFixedSize(kSize, kSize);
  setCursor(Qt::PointingHandCursor);
  ring_ = new ProgressRing(kGlyph, 2, this);
  ring_->move((kSize - ring_->sizeHint().width()) / 2, (kSize - ring_->sizeHint().height()) / 2);
  ring_->hide();
  // A loading button stays enabled and still emits clicked, so the busy test has to be here; an
  // action without a callback does nothing.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (!action_.isLoading && action_.onTap) action_.onTap();
  });
}

void PillActionButton::setAction(PillAction action) {
  action_ = std::move(action);
  ring_->setVisible(action_.isLoading);
  ring_->setColor(ThemeController::current().colors.iconButtonGlyph);
  setCursor(action_.isLoading ? Qt::ArrowCursor : Qt::PointingHandCursor);
  update();
}

// Changes the icon alone; the callback, opacity and loading state stay.
void PillActionButton::setGlyph(Glyph glyph) {
  action_.icon = glyph;
  update();
}

void PillActionButton::paintEvent(QPaintEvent*) {
  if (action_.isLoading) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Clamps the opacity, so 1.2 draws as 1.
  p.setOpacity(qBound<qreal>(0, action_.iconOpacity, 1));
  paintGlyph(p, action_.icon, QRectF(rect()), kGlyph, ThemeController::current().colors.iconButtonGlyph);
}

}  // namespace app

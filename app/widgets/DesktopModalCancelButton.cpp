/*
 * Paints a button that runs its own action when clicked, or else pops the dialog it sits in. Its
 * colours depend on the enabled state and the current theme, and are looked up on each repaint.
 */
#include "widgets/DesktopModalCancelButton.h"

#include "widgets/DialogRoute.h"
#include "widgets/ThemeController.h"

#include <QEvent>
#include <QPainter>

namespace app {

using Metrics = Theme::ModalButton;

DesktopModalCancelButton::DesktopModalCancelButton(std::function<void()> onPressed, QWidget* parent)
    : QAbstractButton(parent), onPressed_(std::move(onPressed)) {
  setObjectName(QStringLiteral("modalCancelButton"));
  setText(QStringLiteral("Cancel"));
  setFont(Theme::font(Metrics::labelSize, QFont::Medium));
  // Measured after text and font are set, as sizeHint() depends on both; the size is not computed
  // again later.
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onPressed_) {
      // The copy outlives the button if the action closes and deletes the dialog.
      auto action = onPressed_;
      action();
    } else {
      DialogRoute::pop(this);
    }
  });
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { update(); });
}

void DesktopModalCancelButton::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) {
    // A cursor set on a widget does not follow its enabled state by itself, so it is switched
    // here.
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
}

QColor DesktopModalCancelButton::fillColor() const {
  const Theme::Colors& c = ThemeController::current().colors;
  return !isEnabled() ? c.modalCancelFillDisabled : c.modalCancelFill;
}

QColor DesktopModalCancelButton::labelColor() const {
  const Theme::Colors& c = ThemeController::current().colors;
  return !isEnabled() ? c.modalCancelLabelDisabled : c.modalCancelLabel;
}

QSize DesktopModalCancelButton::sizeHint() const {
  return QSize(2 * Metrics::cancelPaddingX + fontMetrics().horizontalAdvance(text()), Metrics::height);
}

void DesktopModalCancelButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fillColor());
  p.drawRoundedRect(QRectF(rect()), Metrics::radius, Metrics::radius);
  p.setFont(font());
  p.setPen(labelColor());
  p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace app

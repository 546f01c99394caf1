/*
 * Paints one line of status text that fades in and out. The animation runs without a break: each
 * tick asks for a repaint, each finished run starts the opposite one, and paintEvent derives the
 * opacity from the animation's current value.
 */
#include "features/ai_text/ToolCallDisplay.h"

#include "widgets/ThemeController.h"

#include <QPainter>

namespace app {

ToolCallDisplay::ToolCallDisplay(const QString& status, QWidget* parent) : QWidget(parent), status_(status) {
  setObjectName(QStringLiteral("toolCallStatus"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  pulse_.setOnTick([this] { update(); });
  // Back and forth without end; the controller dies with the view.
  pulse_.setOnFinished([this](AnimationController::Status status) {
    if (status == AnimationController::Status::completed) pulse_.reverse();
    else pulse_.forward();
  });
  pulse_.forward();
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

void ToolCallDisplay::setStatus(const QString& status) {
  if (status_ == status) return;
  status_ = status;
  // The width in sizeHint comes from the text, so the layout has to ask for it again.
  updateGeometry();
  update();
}

qreal ToolCallDisplay::textOpacity() const {
  const qreal t = AnimationController::transform(AnimationController::Curve::easeInOut, pulse_.value());
  // Maps the eased value to the opacity range: 0.5 gives 0.4 + 0.6 * 0.5 = 0.7.
  return kLowOpacity + (kHighOpacity - kLowOpacity) * t;
}

QSize ToolCallDisplay::sizeHint() const {
  const QFontMetrics metrics(ThemeController::current().text.bodySmall.font());
  return {metrics.horizontalAdvance(status_) + 2, metrics.height() + 4};
}

void ToolCallDisplay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setOpacity(textOpacity());
  painter.setFont(ThemeController::current().text.bodySmall.font());
  QColor grey = ThemeController::current().colors.text;
  // Multiplies with the painter's opacity, so the text is drawn between 0.2 and 0.5.
  grey.setAlphaF(0.5f);
  painter.setPen(grey);
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, status_);
}

}  // namespace app

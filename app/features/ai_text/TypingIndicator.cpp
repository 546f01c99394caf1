/*
 * Paints three still dots in the theme's text colour, which is read anew at each paint so that a
 * theme change needs no more than a repaint.
 */
#include "features/ai_text/TypingIndicator.h"

#include "widgets/ThemeController.h"

#include <QPainter>

namespace app {

TypingIndicator::TypingIndicator(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("typingIndicator"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

// Gives 0.4, 0.6 and 0.8; an index outside 0 to 2 is clamped, so 5 also gives 0.8.
qreal TypingIndicator::dotOpacity(int index) { return 0.4 + 0.2 * qBound(0, index, 2); }

// With the present constants 26 by 14 pixels.
QSize TypingIndicator::sizeHint() const { return {3 * kDot + 2 * kGap, kDot + 8}; }

void TypingIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  QColor color = ThemeController::current().colors.text;
  const qreal y = (height() - kDot) / 2.0;
  for (int i = 0; i < 3; ++i) {
    color.setAlphaF(float(dotOpacity(i)));
    painter.setBrush(color);
    painter.drawEllipse(QRectF(i * (kDot + kGap), y, kDot, kDot));
  }
}

}  // namespace app

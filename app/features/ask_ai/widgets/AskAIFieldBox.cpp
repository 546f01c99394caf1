/*
 * Fills its whole area with one borderless rounded rectangle, behind any children.
 */
#include "features/ask_ai/widgets/AskAIFieldBox.h"

#include "widgets/ThemeController.h"

#include <QPainter>

namespace app {

AskAIFieldBox::AskAIFieldBox(std::function<QColor(const Theme&)> color, int radius, QWidget* parent)
    : QWidget(parent), color_(std::move(color)), radius_(radius) {}

void AskAIFieldBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // The colour is asked for at each paint, so a repaint picks up a changed theme.
  p.setBrush(color_(ThemeController::current()));
  p.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

}  // namespace app

#include "widgets/RoundedPanel.h"

#include "widgets/ThemeController.h"

#include <QPainter>

namespace app {

RoundedPanel::RoundedPanel(const Theme::Panel& look, QWidget* parent) : QWidget(parent), look_(look) {
  // Layouts inside lay their items out within these margins.
  setContentsMargins(look_.padding, look_.padding, look_.padding, look_.padding);
}

void RoundedPanel::paintEvent(QPaintEvent*) {
  const Theme::Colors& colors = ThemeController::current().colors;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colors.*look_.border, look_.borderWidth));
  p.setBrush(colors.*look_.fill);
  // The stroke sits wholly inside the widget.
  const qreal inset = look_.borderWidth / 2;
  p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), look_.radius, look_.radius);
}

}  // namespace app

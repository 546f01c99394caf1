#include "widgets/RoundedPanel.h"

#include "widgets/ThemeController.h"

#include <QPainter>

namespace app {

RoundedPanel::RoundedPanel(const Theme::Panel& look, QWidget* parent) : QWidget(parent), look_(look) {
  // Layouts inside lay their items out within these margins.
  setContentsMargins(look_.padding, look_.padding, look_.padding, look_.padding);
}

void RoundedPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paint(p, rect(), look_, ThemeController::current().colors);
}

void RoundedPanel::paint(QPainter& p, const QRectF& box, const Theme::Panel& look, const Theme::Colors& colors) {
  p.setPen(QPen(colors.*look.border, look.borderWidth));
  p.setBrush(colors.*look.fill);
  // The stroke sits wholly inside the box.
  const qreal inset = look.borderWidth / 2;
  p.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), look.radius, look.radius);
}

}  // namespace app

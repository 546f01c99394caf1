#include "runner/hud/HUDSpinner.h"

#include "runner/hud/HUDStyle.h"

namespace runner {

void HUDSpinner::paint(QPainter& painter, const QPointF& centre, qreal side, int step) {
  // The dimmest spoke keeps a quarter of the light; a spoke is a ninth of the box wide.
  constexpr double kDimmest = 0.25;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(centre);
  for (int i = 0; i < kSteps; ++i) {
    QColor spoke = HUDStyle::titleColor();
    const double age = double((i + kSteps - step) % kSteps) / (kSteps - 1.0);
    spoke.setAlphaF(float(kDimmest + (1 - kDimmest) * age));
    painter.setPen(QPen(spoke, side / 9, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(0, -side / 4), QPointF(0, -side / 2));
    painter.rotate(360.0 / kSteps);
  }
  painter.restore();
}

}  // namespace runner

/*
 * Supplies the colours and the font that the panels draw with, each built anew on every call.
 * Several of the colours are white at a given opacity.
 */
#include "runner/hud/HUDStyle.h"

#include <QGuiApplication>

namespace runner::HUDStyle {
QColor white(qreal opacity) {
  QColor c(Qt::white);
  c.setAlphaF(float(opacity));
  return c;
}

QColor borderColor() { return white(0.15); }
QColor titleColor() { return white(1.0); }
QColor secondaryTextColor() { return white(0.5); }
QColor buttonBackground() { return QColor::fromRgbF(0.42f, 0.42f, 0.42f, 1.0f); }
QColor progressBackgroundColor() { return white(0.3); }
QColor progressForegroundColor() { return QColor(0, 122, 255); }
QColor materialFill() { return QColor(38, 38, 40, 225); }
QColor stopRed() { return QColor(255, 59, 48); }
QColor destructiveRed() { return QColor(255, 69, 58); }
QColor successGreen() { return QColor(52, 199, 89); }
QColor warningOrange() { return QColor(255, 149, 0); }

QFont font(qreal pixelSize, QFont::Weight weight) {
  // Starts from a copy of the application's font, so the family follows it and the application's
  // own font stays unchanged.
  QFont f = QGuiApplication::font();
  // Rounds to the nearest whole pixel, as setPixelSize() takes an int: 12.5 becomes 13.
  f.setPixelSize(int(pixelSize + 0.5));
  f.setWeight(weight);
  return f;
}

}  // namespace runner::HUDStyle

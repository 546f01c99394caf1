/*
 * Draws an elapsed time one character at a time, each digit in a cell as wide as the widest digit
 * of the font. sizeHint() and paintEvent() take the same font and the same cell width, so the size
 * asked for matches the text drawn only while the two stay in step.
 */
#include "runner/hud/HUDTimerDisplay.h"

#include "runner/hud/HUDStyle.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace runner {

HUDTimerDisplay::HUDTimerDisplay(qreal fontSize, QWidget* parent) : QWidget(parent), fontSize_(fontSize) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  resize(sizeHint());
}

QString HUDTimerDisplay::formattedTime(double elapsedSeconds) {
  // The finite test guards the cast, which is undefined for NaN and infinity. 125.9 becomes 125
  // and shows 02:05; 6000 shows 100:00, as the 2 below is only a minimum width.
  const qint64 total = std::isfinite(elapsedSeconds) && elapsedSeconds > 0 ? qint64(elapsedSeconds) : 0;
  return QStringLiteral("%1:%2").arg(total / 60, 2, 10, QLatin1Char('0')).arg(total % 60, 2, 10, QLatin1Char('0'));
}

void HUDTimerDisplay::setElapsedTime(double seconds) {
  // Compared before elapsed_ changes, while text() still gives the old time: going from 3.2 to 3.9
  // asks for no repaint.
  if (formattedTime(seconds) != text()) update();
  elapsed_ = seconds;
  updateGeometry();
}

qreal HUDTimerDisplay::digitAdvance() const {
  const QFontMetricsF metrics(HUDStyle::font(fontSize_, QFont::Medium));
  qreal widest = 0;
  for (char d = '0'; d <= '9'; ++d) widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(d)));
  return widest;
}

QSize HUDTimerDisplay::sizeHint() const {
  const QFontMetricsF metrics(HUDStyle::font(fontSize_, QFont::Medium));
  const QString shown = text();
  // One character is the colon, the others are digits: 00:00 takes four cells and a colon.
  const qreal width = digitAdvance() * (shown.size() - 1) + metrics.horizontalAdvance(QLatin1Char(':'));
  return QSizeF(std::ceil(width), std::ceil(metrics.height())).toSize();
}

void HUDTimerDisplay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(HUDStyle::font(fontSize_, QFont::Medium));
  p.setPen(HUDStyle::titleColor());
  // One cell per digit, so the clock keeps its width.
  const qreal cell = digitAdvance();
  const QFontMetricsF metrics(p.font());
  qreal x = 0;
  for (const QChar c : text()) {
    const qreal advance = c.isDigit() ? cell : metrics.horizontalAdvance(c);
    p.drawText(QRectF(x, 0, advance, height()), Qt::AlignCenter, QString(c));
    x += advance;
  }
}

}  // namespace runner

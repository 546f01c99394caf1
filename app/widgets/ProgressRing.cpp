/*
 * Paints two progress signs: an arc that keeps turning and a ring filled to a percentage. The arc
 * stores no angle; showing it starts a chain of single-shot frame timers, each repaint works out
 * the angle from the app clock, and hiding it cuts the chain. The percentage ring has no timer and
 * repaints when its value is set.
 */
#include "widgets/ProgressRing.h"

#include "theme.h"
#include "utils/Clock.h"

#include <QPainter>

#include <algorithm>
#include <chrono>

namespace app {

ProgressRing* ProgressRing::forScreen(QWidget* parent) {
  constexpr int kDiameter = 28;
  constexpr qreal kStroke = 3;
  return new ProgressRing(kDiameter, kStroke, parent);
}

ProgressRing::ProgressRing(int diameter, qreal stroke, QWidget* parent)
    : QWidget(parent), diameter_(diameter), stroke_(stroke), color_(Qt::white) {
  setFixedSize(diameter, diameter);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressRing::setColor(const QColor& color) {
  color_ = color;
  update();
}

QSize ProgressRing::sizeHint() const { return QSize(diameter_, diameter_); }

void ProgressRing::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  scheduleFrame();
}

void ProgressRing::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  frame_.cancel();
}

void ProgressRing::scheduleFrame() {
  // The timer fires once, so its callback arms the next one; hideEvent cancels the one pending.
  frame_ = Clock::current().singleShot(std::chrono::milliseconds(Theme::Motion::frameMs), [this] {
    update();
    scheduleFrame();
  });
}

void ProgressRing::paintEvent(QPaintEvent*) {
  const qint64 now = Clock::current().now().toMSecsSinceEpoch();
  const int turn = Theme::ProgressRing::turnMs;
  // Halfway through a turn this is 180, and drawArc then starts at -2880: it counts in sixteenths
  // of a degree, negative being clockwise.
  const qreal angle = 360.0 * qreal(now % turn) / turn;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(color_, stroke_);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  const qreal inset = stroke_ / 2;
  const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  // A quarter-turn gap, so the turning is visible.
  p.drawArc(box, int(-angle * 16), int(270 * 16));
}

PercentRing::PercentRing(QWidget* parent) : QWidget(parent) { setFixedSize(20, 20); }

void PercentRing::setPercent(double percent) {
  percent_ = percent;
  update();
}

void PercentRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  p.setPen(QPen(QColor(255, 255, 255, 70), 2));
  p.drawEllipse(box);
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
  // Starts at 12 o'clock; 25 % gives a span of -1440, a clockwise quarter. Only the drawing is
  // clamped, percent() returns the value as set.
  p.drawArc(box, 90 * 16, -int(std::clamp(percent_, 0.0, 100.0) / 100.0 * 360 * 16));
}

}  // namespace app

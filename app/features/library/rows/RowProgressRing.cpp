/*
 * Shows progress in one of two ways, chosen by value_: without a value a child spinner is visible
 * and this widget paints nothing; with one the spinner is hidden and the track and arc are painted
 * here.
 */
#include "features/library/rows/RowProgressRing.h"

#include "features/library/LibraryMetrics.h"
#include "theme.h"
#include "widgets/ProgressRing.h"

#include <QPainter>

namespace app {

RowProgressRing::RowProgressRing(int diameter, qreal stroke, QColor color, QWidget* parent)
    : QWidget(parent), diameter_(diameter), stroke_(stroke), color_(std::move(color)) {
  setFixedSize(diameter, diameter);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  spinner_ = new ProgressRing(diameter, stroke, this);
  spinner_->setColor(color_);
}

void RowProgressRing::setValue(std::optional<double> value) {
  value_ = value;
  spinner_->setVisible(!value_);
  update();
}

QSize RowProgressRing::sizeHint() const { return {diameter_, diameter_}; }

void RowProgressRing::paintEvent(QPaintEvent*) {
  if (!value_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A pen straddles its path, so half the stroke is taken off each side to keep the ring inside
  // the widget.
  const qreal inset = stroke_ / 2;
  const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  p.setPen(QPen(Theme::faded(color_, LibraryMetrics::Row::trackOpacity), stroke_));
  p.drawEllipse(box);
  // The arc's span is in sixteenths of a degree, negative for clockwise: 0.25 gives -1440.
  QPen pen(color_, stroke_);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  // From twelve o'clock, clockwise.
  p.drawArc(box, 90 * 16, -int(qBound(0.0, *value_, 1.0) * 360 * 16));
}

}  // namespace app

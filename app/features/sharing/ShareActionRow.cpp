/*
 * Paints one tappable row by hand and drives its spinner with a chain of single-shot timers. The
 * setters only store state and ask for a repaint; paintEvent() turns mark, progress, angle and
 * hover into pixels. The chain goes on only while the mark is the spinner and the row is visible,
 * so hiding the row or changing the mark ends it.
 */
#include "features/sharing/ShareActionRow.h"

#include "theme.h"
#include "widgets/ThemeController.h"

#include <QMouseEvent>
#include <QPainter>

#include <chrono>

namespace app {

namespace {

constexpr int kHeight = 44;
constexpr int kIcon = 16;
constexpr int kIconLeft = 12;
constexpr int kLabelLeft = kIconLeft + kIcon + 12;
const QColor kSystemGreen(0x34, 0xC7, 0x59);

}  // namespace

ShareActionRow::ShareActionRow(Glyph glyph, QString label, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), glyph_(glyph), label_(std::move(label)), onTap_(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setAccessibleName(label_);
}

QSize ShareActionRow::sizeHint() const { return {300, kHeight}; }

void ShareActionRow::setMark(Mark mark) {
  // A caller may set the same mark on each refresh: the running spinner then gets no second chain
  // of timers.
  if (mark_ == mark) return;
  mark_ = mark;
  if (mark_ == Mark::spinner) {
    turn();
  } else {
    frame_.cancel();
    progress_ = 0;
  }
  update();
}

void ShareActionRow::setProgress(qreal progress) {
  progress_ = qBound<qreal>(0, progress, 1);
  update();
}

// One frame: 8 degrees every 16 ms, so a full circle takes 45 frames or 720 ms. The mark and
// visibility are tested again before each new timer.
void ShareActionRow::turn() {
  if (mark_ != Mark::spinner || !isVisible()) return;
  frame_ = Clock::current().singleShot(std::chrono::milliseconds(16), [this] {
    angle_ = (angle_ + 8) % 360;
    update();
    turn();
  });
}

void ShareActionRow::hideEvent(QHideEvent* event) {
  frame_.cancel();
  QWidget::hideEvent(event);
}

void ShareActionRow::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void ShareActionRow::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

// Taken here: a press let through would reach the sheet's barrier and close it.
void ShareActionRow::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ShareActionRow::mouseReleaseEvent(QMouseEvent* event) {
  // The accepted press makes Qt send the release here even when the pointer has left the row;
  // letting go outside it drops the tap.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  if (!inert_ && onTap_) onTap_();
}

void ShareActionRow::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (hovered_ && !inert_) p.fillRect(rect(), theme.colors.iconButtonHover);
  const QRectF box(kIconLeft, (height() - kIcon) / 2.0, kIcon, kIcon);
  const QColor text = theme.colors.modalBodyText;
  if (mark_ == Mark::success) {
    paintGlyph(p, Glyph::checkCircle, box, kIcon, kSystemGreen);
  } else if (mark_ == Mark::spinner) {
    // The pen is 2 wide, so this inset keeps the whole stroke inside the icon box.
    const QRectF ring = box.adjusted(1.5, 1.5, -1.5, -1.5);
    if (progress_ > 0) {
      QColor track = text;
      track.setAlphaF(0.2);
      p.setPen(QPen(track, 2));
      p.drawEllipse(ring);
      p.setPen(QPen(text, 2, Qt::SolidLine, Qt::RoundCap));
      // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. This
      // starts at the top and runs clockwise: progress 0.25 gives a span of -1440, a quarter
      // circle.
      p.drawArc(ring, 90 * 16, -qRound(progress_ * 360 * 16));
    } else {
      p.setPen(QPen(text, 2, Qt::SolidLine, Qt::RoundCap));
      // A 270 degree arc; the negated angle makes it turn clockwise.
      p.drawArc(ring, -angle_ * 16, 270 * 16);
    }
  } else {
    paintGlyph(p, glyph_, box, kIcon, text);
  }
  p.setPen(text);
  p.setFont(Theme::font(14));
  p.drawText(QRect(kLabelLeft, 0, width() - kLabelLeft - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
}

}  // namespace app

/*
 * Paints the player state's bar heights and turns pointer gestures into seeks through the same
 * state. No position is kept here: each paint asks the state for the played fraction.
 */
#include "features/player/WaveformView.h"

#include "features/player/MediaPlayerState.h"
#include "widgets/ThemeController.h"

#include <QMouseEvent>
#include <QPainter>

namespace app {

WaveformView::WaveformView(MediaPlayerState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("waveform"));
  setFixedHeight(kHeight);
  setCursor(Qt::PointingHandCursor);
}

double WaveformView::fractionAt(double x, double width) {
  if (width <= 0) return 0;
  return qBound(0.0, x / width, 1.0);
}

// Without a known duration above 0 the gesture is dropped. With 80 000 ms, a pointer at a quarter
// of the width seeks to 20 000.
void WaveformView::seekAt(double x) {
  const auto duration = state_.durationMs();
  if (!duration || *duration <= 0) return;
  state_.seekAudio(qint64(double(*duration) * fractionAt(x, width())));
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
  pressed_ = true;
  event->accept();
}

// Unlike a preview, each move with the button down seeks straight away; the press alone does not.
void WaveformView::mouseMoveEvent(QMouseEvent* event) {
  if (pressed_) seekAt(event->position().x());
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_) return;
  pressed_ = false;
  seekAt(event->position().x());
}

void WaveformView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& bars = state_.barHeights();
  if (bars.isEmpty()) return;
  const double played = state_.playedFraction();
  const QColor strong = ThemeController::current().colors.primary;
  QColor faint = ThemeController::current().colors.text;
  faint.setAlphaF(0.2);
  // 40 bars on a width of 400 get slots of 10 and bars of 5.5, with 2.25 free on either side. The
  // minimum of 2 keeps bars visible in narrow slots.
  const double slot = double(width()) / bars.size();
  const double barWidth = qMax(2.0, slot * 0.55);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < bars.size(); ++i) {
    const double h = qMin<double>(bars[i], height());
    const QRectF r(i * slot + (slot - barWidth) / 2, (height() - h) / 2, barWidth, h);
    // A bar is coloured by its left edge: at a played fraction of 0.5, bars 0 to 19 of 40 are
    // strong and bar 20 is faint.
    p.setBrush(double(i) / bars.size() < played ? strong : faint);
    p.drawRoundedRect(r, barWidth / 2, barWidth / 2);
  }
}

}  // namespace app

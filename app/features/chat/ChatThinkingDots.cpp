/*
 * Drives the bubble with two animations, one for its opacity and one for the phase of the dots,
 * and repaints on the ticks of both. setShown starts them; the loop then restarts itself while
 * shown, and the end of the fade-out stops it and hides the widget.
 */
#include "features/chat/ChatThinkingDots.h"

#include "widgets/ThemeController.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace app {

ChatThinkingDots::ChatThinkingDots(QWidget* parent) : QWidget(parent) {
  setFixedSize(sizeHint());
  fade_.setOnTick([this] { update(); });
  fade_.setOnFinished([this](AnimationController::Status status) {
    if (status == AnimationController::Status::dismissed) {
      loop_.stop();
      hide();
    }
  });
  loop_.setOnTick([this] { update(); });
  loop_.setOnFinished([this](AnimationController::Status status) {
    if (status != AnimationController::Status::completed || !shown_) return;
    loop_.setValue(0);
    loop_.forward();
  });
  hide();
}

void ChatThinkingDots::setShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  if (shown) {
    show();
    // Shown again during a fade-out, the loop is still running and keeps its phase, so the dots
    // don't jump.
    if (!loop_.isAnimating()) {
      loop_.setValue(0);
      loop_.forward();
    }
    fade_.forward();
  } else {
    fade_.reverse();
  }
}

qreal ChatThinkingDots::dotScale(int i, qreal t) {
  // Subtracting the floor wraps a negative phase into 0..1: dot 2 at t = 0.1 gives -0.3, which
  // becomes 0.7, a resting dot.
  qreal phase = t - i * kDotDelay;
  phase -= std::floor(phase);
  // One grow and shrink in the first 0.4 of each dot's loop, then rest.
  constexpr qreal kPulse = 0.4;
  if (phase >= kPulse) return 1.0;
  const qreal x = phase / kPulse;
  return 1.0 + 0.25 * std::sin(x * M_PI);
}

void ChatThinkingDots::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(fade_.value());
  const auto& colors = ThemeController::current().colors;
  QPainterPath bubble;
  bubble.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  painter.fillPath(bubble, colors.chipFill);
  constexpr qreal kDot = 7;
  const qreal cy = height() / 2.0;
  for (int i = 0; i < 3; ++i) {
    const qreal r = kDot / 2 * dotScale(i, loop_.value());
    // At the fixed width of 72 the centres lie at 22, 36 and 50.
    const qreal cx = width() / 2.0 + (i - 1) * 14;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.chipText);
    painter.drawEllipse(QPointF(cx, cy), r, r);
  }
}

}  // namespace app

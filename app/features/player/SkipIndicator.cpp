/*
 * Draws a round badge whose size and opacity both follow one eased animation value: display()
 * decides when that animation starts over, and each tick only asks for a repaint.
 */
#include "features/player/SkipIndicator.h"

#include "features/player/PlayerIcon.h"
#include "features/player/PlayerPalette.h"

#include <QPainter>

namespace app {

SkipIndicator::SkipIndicator(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("skipIndicator"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(kSize, kSize);
  animation_.setOnTick([this] { update(); });
  hide();
}

void SkipIndicator::display(bool shown, bool forward) {
  // Repeating the same direction while shown lets the animation run on; a fresh showing or a
  // change of direction starts it at 0.
  const bool restart = shown && (!shown_ || forward != forward_);
  shown_ = shown;
  forward_ = forward;
  setVisible(shown);
  if (restart) {
    animation_.setValue(0);
    animation_.forward();
  }
}

void SkipIndicator::paintEvent(QPaintEvent*) {
  const qreal t = AnimationController::transform(AnimationController::Curve::easeOut, animation_.value());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(t);
  // At an eased value of 0.5 the circle is 32 wide and starts 16 in, so it grows about the centre.
  const qreal s = kSize * t;
  const QRectF box((kSize - s) / 2, (kSize - s) / 2, s, s);
  p.setPen(Qt::NoPen);
  p.setBrush(PlayerPalette::capsule());
  p.drawEllipse(box);
  paintPlayerIcon(p, forward_ ? PlayerIcon::forward10 : PlayerIcon::replay10, box, s * 0.6,
                  PlayerPalette::overlayText());
}

}  // namespace app

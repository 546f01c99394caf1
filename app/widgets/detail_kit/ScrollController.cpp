/*
 * Reports a scroll bar's value changes as moved() and moves the bar either at once or through an
 * animation that interpolates on each tick. Both kinds of move go through the bar's setValue, so
 * they reach listeners by the same signal as a drag by the user.
 */
#include "widgets/detail_kit/ScrollController.h"

#include <cmath>

namespace app {

ScrollController::ScrollController(QObject* parent) : QObject(parent) {}

ScrollController::~ScrollController() = default;

void ScrollController::attach(QScrollBar* bar) {
  // Drops the old bar's connection and stops its animation, so neither can act on the new bar.
  detach();
  bar_ = bar;
  if (bar) barConnection_ = connect(bar, &QScrollBar::valueChanged, this, &ScrollController::moved);
}

void ScrollController::detach() {
  if (animation_) animation_->stop();
  disconnect(barConnection_);
  bar_.clear();
}

int ScrollController::offset() const { return bar_ ? bar_->value() : 0; }

int ScrollController::maxExtent() const { return bar_ ? bar_->maximum() : 0; }

void ScrollController::jumpTo(int offset) {
  if (animation_) animation_->stop();
  if (bar_) bar_->setValue(offset);
}

void ScrollController::animateTo(int target, int durationMs, AnimationController::Curve curve) {
  if (!bar_) return;
  const int from = bar_->value();
  animation_ = std::make_unique<AnimationController>(durationMs);
  AnimationController* animation = animation_.get();
  animation->setOnTick([this, animation, from, target, curve] {
    if (!bar_) return;
    const qreal t = AnimationController::transform(curve, animation->value());
    // Moving from 100 to 300 with t at 0.25 sets 150; lround picks the nearest integer where a
    // plain cast would truncate.
    bar_->setValue(int(std::lround(from + (target - from) * t)));
  });
  animation->forward();
}

}  // namespace app

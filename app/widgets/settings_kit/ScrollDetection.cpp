/*
 * Turns a scroll area's vertical offset into a flag. attach() replaces the followed bar and
 * evaluates its current value at once, so the flag is right before the first scroll.
 */
#include "widgets/settings_kit/ScrollDetection.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace app {

ScrollDetection::ScrollDetection(QObject* parent) : QObject(parent) {}

void ScrollDetection::attach(QAbstractScrollArea* area) {
  disconnect(following_);
  area_ = area;
  if (area) {
    following_ = connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &ScrollDetection::update);
    update(area->verticalScrollBar()->value());
  } else {
    update(0);
  }
}

void ScrollDetection::update(int offset) {
  const bool scrolled = scrolledAt(area_ != nullptr, offset);
  // Offsets 0, 5, 40, 0 emit twice: true at 5, false at the last 0.
  if (scrolled == scrolled_) return;
  scrolled_ = scrolled;
  emit scrolledChanged(scrolled);
}

}  // namespace app

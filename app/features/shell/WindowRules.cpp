/*
 * Works out window sizes and positions from plain values, without touching a window.
 */
#include "features/shell/WindowRules.h"

namespace app {

std::optional<QSize> WindowRules::enforcedSize(const QSize& size) {
  if (size.width() >= kMinimumSize.width() && size.height() >= kMinimumSize.height()) return std::nullopt;
  // Sides are raised separately: 700x900 becomes 768x900.
  return QSize(qMax(size.width(), kMinimumSize.width()), qMax(size.height(), kMinimumSize.height()));
}

QPoint WindowRules::centredPosition(const QSize& size, const std::vector<Display>& displays, const QPoint& pointer) {
  const Display* chosen = nullptr;
  for (const Display& d : displays) {
    const QRect frame(d.visible ? d.visible->topLeft() : d.frame.topLeft(), d.frame.size());
    if (frame.contains(pointer)) {
      chosen = &d;
      break;
    }
  }
  if (!chosen) {
    for (const Display& d : displays) {
      if (d.primary) {
        chosen = &d;
        break;
      }
    }
  }
  // Neither under the pointer nor primary: the first display stands in.
  if (!chosen && !displays.empty()) chosen = &displays.front();
  // No displays at all: the origin.
  if (!chosen) return {};
  const QRect area = chosen->visible ? *chosen->visible : QRect(QPoint(0, 0), chosen->frame.size());
  // A 1200x800 window in a 1920x1040 area at (0, 40) goes to (360, 160).
  return {area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2};
}

}  // namespace app

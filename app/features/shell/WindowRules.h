#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace app {

// The main window's size and placement rules, apart from any window.
struct WindowRules {
  static constexpr QSize kInitialSize{1200, 800};
  static constexpr QSize kMinimumSize{768, 500};

  // The size a resize must be raised to, or none when it is at or above the minimum.
  static std::optional<QSize> enforcedSize(const QSize& size);

  struct Display {
    QRect frame;                   // the full frame
    std::optional<QRect> visible;  // the visible area, when the display reports one
    bool primary = false;
  };
  // Top-left corner that centres a window of `size` in the visible area of the
  // display under the pointer, else of the primary display.
  static QPoint centredPosition(const QSize& size, const std::vector<Display>& displays, const QPoint& pointer);
};

}  // namespace app

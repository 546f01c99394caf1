#pragma once

#include "widgets/Glyph.h"

#include <functional>

namespace app {

// One action button of a floating pill: its glyph, what a tap does, the
// glyph's opacity (0 to 1) and whether it is busy (a busy action shows a
// spinner and ignores taps).
struct PillAction {
  Glyph icon = Glyph::more;
  std::function<void()> onTap;
  qreal iconOpacity = 1.0;
  bool isLoading = false;
};

}  // namespace app

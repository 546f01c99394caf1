#pragma once

#include <QtGlobal>

namespace app {

// The metrics of the recording detail view's chip bar, read by nothing else: a change here
// rebuilds only them. Logical pixels.
struct DetailMetrics {
  // The chip row of the recording detail view.
  struct ChipBar {
    static constexpr int height = 44;
    static constexpr int chipHeight = 32;
    static constexpr int chipPaddingX = 14;
    static constexpr int gap = 8;
    static constexpr int sidePadding = 16;
    static constexpr int textSize = 13;
    static constexpr int addGlyph = 16;
    static constexpr int lookChangeMs = 200;
    static constexpr int collapseMs = 100;
    static constexpr int fadeMs = 200;
    static constexpr int titleMaxCharacters = 15;
  };
};

}  // namespace app

#pragma once

#include <QtGlobal>

namespace app {

// The metrics of the in-engine dictation panel, read by nothing else: a change here
// rebuilds only them. Logical pixels.
struct DictationHudMetrics {
  // The in-engine dictation panel of the app library's second entry.
  struct DictationHud {
    static constexpr int width = 160;
    static constexpr int height = 80;
    static constexpr qreal radius = 12;
    static constexpr int padding = 16;
    static constexpr int gap = 8;
    static constexpr qreal shadowBlur = 20;
    static constexpr qreal shadowOffsetY = 10;
    static constexpr int clockSize = 16;
    static constexpr int labelSize = 12;
    static constexpr int icon = 24;
    static constexpr int mark = 24;
    static constexpr qreal markRadius = 4;
    static constexpr int fadeMs = 150;
    static constexpr int pulseMs = 1000;
    static constexpr qreal pulseFrom = 0.8;
    static constexpr qreal pulseTo = 1.2;
  };
};

}  // namespace app

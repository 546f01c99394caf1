#pragma once

#include <QtGlobal>

namespace app {

// The metrics of the shell's own screens, read by nothing else: a change here
// rebuilds only them. Logical pixels.
struct ShellMetrics {
  struct NetworkStatus {
    static constexpr int cardMaxWidth = 270;
    static constexpr int sideMargin = 48;
    static constexpr int padding = 20;
    static constexpr int gap = 12;
    static constexpr qreal barrierOpacity = 0.6;
  };
  struct ErrorScreen {
    static constexpr qreal referenceHeight = 852;
    static constexpr int icon = 64;
    static constexpr int gapAfterIcon = 24;
    static constexpr int gapAfterTitle = 8;
    static constexpr int gapAfterCode = 16;
    static constexpr int margin = 24;
    static constexpr qreal descriptionOpacity = 0.7;
  };
};

}  // namespace app

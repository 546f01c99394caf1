#pragma once

#include <QtGlobal>

namespace app {

// The metrics of the rating dialog, read by nothing else: a change here
// rebuilds only them. Logical pixels.
struct RatingMetrics {
  struct Rating {
    static constexpr int star = 40;
    static constexpr int starPadding = 2;  // on both sides of each star
    static constexpr qreal outline = 2;
    static constexpr qreal innerRadius = 0.45;  // of the outer radius
    static constexpr qreal emptyStarOpacity = 0.35;
  };
  struct RatingDialog {
    static constexpr int messageToStarsGap = 20;
  };
};

}  // namespace app

#pragma once

#include "theme.h"

#include <QColor>

namespace app {

// Colours of the player's overlays. Video overlays are drawn over pictures
// of any brightness, so most of them are the same in both themes; the rest
// come from the theme.
struct PlayerPalette {
  static QColor captionBox() { return QColor(0, 0, 0, 191); }       // black at 75 %
  static QColor captionShadow() { return QColor(0, 0, 0, 128); }    // black at 50 %
  static QColor overlayText() { return Qt::white; }
  static QColor capsule() { return QColor(0, 0, 0, 140); }          // the dark capsules and round backings
  static QColor track() { return QColor(255, 255, 255, 77); }
  static QColor buffered() { return QColor(255, 255, 255, 140); }
  static QColor veil() { return QColor(0, 0, 0, 150); }
  static QColor primary(const Theme& t) { return t.colors.primary; }
};

}  // namespace app

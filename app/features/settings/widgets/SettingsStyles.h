#pragma once

#include "theme.h"

#include <QColor>

namespace app {

// The look shared by the settings screens: the card ground and edge, the
// dimmed text, and the tighter metrics of the desktop width.
struct SettingsStyles {
  static QColor cardFill(const Theme& theme);
  static QColor cardBorder(const Theme& theme);
  static QColor dimmedText(const Theme& theme);
  static QColor accent(const Theme& theme) { return theme.colors.primary; }

  static constexpr qreal cardRadius = 10;
  static int titleSize(bool desktop) { return desktop ? 13 : 15; }
  static int lineSize(bool desktop) { return desktop ? 11 : 13; }
  static int headerSize(bool desktop) { return desktop ? 11 : 12; }
  static int cardPadding(bool desktop) { return desktop ? 12 : 16; }
  static int sectionGap(bool desktop) { return desktop ? 16 : 24; }
};

}  // namespace app

#pragma once

#include "theme.h"

#include <QColor>
#include <QFont>

#include <optional>

class QWidget;

namespace app {

// The look shared by the settings screens, in two appearances (the dark
// flag) and two layouts: the desktop one (compact) and the regular one.
struct SettingsStyles {
  // A settings card: desktop 12-point corners, a 1-point border and a
  // half-transparent fill; regular 16-point corners, opaque, no border.
  struct CardDecoration {
    qreal radius = 12;
    qreal borderWidth = 1;
    QColor fill;
    QColor border;
  };
  static CardDecoration sectionCardDecoration(bool dark, bool desktop);
  // A divider line in a card (it always takes one point of height): desktop
  // 1 point thick from a 14-point indent; regular 0.5 point from `indent`.
  static QWidget* listDivider(bool dark, bool desktop, QWidget* parent, int indent = 58);
  // Title text of an OptionItem: 14 points (desktop) or 16; the given colour, else the primary text.
  static QFont optionItemFont(bool desktop);
  static QColor optionItemColor(bool dark, std::optional<QColor> textColor = std::nullopt);
  // Title text of a list row (team names, languages).
  static QFont listItemTitleFont(bool desktop) { return optionItemFont(desktop); }

  static QColor primaryText(bool dark);
  static QColor secondaryText(bool dark);
  static QColor chevronColor(bool dark);
  static QColor dividerColor(bool dark);

  // The current theme's forms, for views that follow the theme.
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

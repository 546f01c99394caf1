/*
 * Derives the card and dimmed-text colours from the theme passed in, so callers must ask again
 * after a theme change.
 */
#include "features/settings/widgets/SettingsStyles.h"

namespace app {

QColor SettingsStyles::cardFill(const Theme& theme) {
  return Theme::mix(theme.colors.windowBackground, theme.colors.onSurface, theme.isDark() ? 0.08 : 0.03);
}

QColor SettingsStyles::cardBorder(const Theme& theme) { return theme.colors.modalHairline; }

QColor SettingsStyles::dimmedText(const Theme& theme) { return Theme::faded(theme.colors.text, 0.55); }

}  // namespace app

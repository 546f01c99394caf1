/*
 * Derives the row colours from the theme passed in and keeps nothing, so a change of appearance
 * shows with the next call. The tints that depend on the appearance are stronger in the dark one.
 */
#include "features/library/LibraryMetrics.h"

namespace app {

QColor LibraryMetrics::Row::hoverTint(const Theme& t) { return Theme::faded(t.colors.text, t.isDark() ? 0.05 : 0.03); }
// Stronger than the hover tint in both appearances, 0.10 against 0.05 and 0.05 against 0.03, so
// the two stay distinguishable.
QColor LibraryMetrics::Row::selectedTint(const Theme& t) {
  return Theme::faded(t.colors.text, t.isDark() ? 0.10 : 0.05);
}
QColor LibraryMetrics::Row::checkedTint(const Theme& t) {
  return Theme::faded(t.colors.primary, t.isDark() ? 0.20 : 0.15);
}
QColor LibraryMetrics::Row::faintSquare(const Theme& t) {
  return Theme::faded(t.colors.text, t.isDark() ? 0.08 : 0.05);
}
QColor LibraryMetrics::Row::dividerColor(const Theme& t) { return Theme::faded(t.colors.text, 0.1); }
QColor LibraryMetrics::Row::detailColor(const Theme& t) { return Theme::faded(t.colors.text, detailOpacity); }
QColor LibraryMetrics::Row::veil(const Theme& t) { return t.colors.modalBarrier; }
QColor LibraryMetrics::Row::accent(const Theme& t) { return t.colors.primary; }
QColor LibraryMetrics::Row::red(const Theme& t) { return t.colors.recordRed; }
QColor LibraryMetrics::Row::orange(const Theme& t) { return t.colors.warning; }

}  // namespace app

#include "features/ask_ai/AskAIMetrics.h"

#include "theme.h"

namespace app {

QColor AskAIMetrics::AskAIPanel::errorColor(const Theme& t) { return t.colors.recordRed; }
QColor AskAIMetrics::AskAIPanel::boxColor(const Theme& t) {
  // The faint tint it always had, laid on the panel's ground (the surface colour's hue shows through a
  // tint): the same look, and answers scrolled under the box never show through.
  return Theme::mix(t.colors.windowBackground, t.colors.text, t.isDark() ? 0.08 : 0.05);
}
QColor AskAIMetrics::AskAIPanel::scrollHandle(const Theme& t, bool hovered) {
  // Opaque, so the handle is one colour over whatever it passes.
  return Theme::mix(t.colors.windowBackground, t.colors.text, (t.isDark() ? 0.28 : 0.24) + (hovered ? 0.14 : 0.0));
}
QColor AskAIMetrics::AskAIPanel::userTint(const Theme& t) {
  return Theme::faded(t.colors.primary, t.isDark() ? 0.22 : 0.12);
}
QColor AskAIMetrics::AskAINarrow::sheetColor(const Theme& t) { return t.colors.windowBackground; }
QColor AskAIMetrics::AskAINarrow::fieldColor(const Theme& t) {
  return Theme::faded(t.colors.text, t.isDark() ? 0.10 : 0.06);
}
QColor AskAIMetrics::AskAINarrow::lineColor(const Theme& t) { return Theme::faded(t.colors.text, 0.12); }
QColor AskAIMetrics::AskAINarrow::accent(const Theme& t) { return t.colors.primary; }

}  // namespace app

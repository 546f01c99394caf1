#pragma once

class QScrollBar;

namespace app {

struct Theme;

// The scroll bar of an Ask AI answer list (the desktop panel, the narrow
// sheet): a thin handle of faint ink on the theme's ground, a little
// stronger under the pointer. The style's own bar draws a light trough and
// light lines round it in the dark theme.
struct AnswersScrollBar {
  static void style(QScrollBar* bar, const Theme& theme);
};

}  // namespace app

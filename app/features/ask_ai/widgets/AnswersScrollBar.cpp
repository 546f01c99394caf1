/*
 * Builds one style sheet from the theme's colours and the panel's metrics and sets it on the given
 * scroll bar.
 */
#include "features/ask_ai/widgets/AnswersScrollBar.h"

#include "features/ask_ai/AskAIMetrics.h"
#include "theme.h"

#include <QScrollBar>

namespace app {

void AnswersScrollBar::style(QScrollBar* bar, const Theme& theme) {
  using Metrics = AskAIMetrics::AskAIPanel;
  // Each arg() fills the lowest marker left, so the calls must stay in the order %1 to %6. The
  // colours are written into the text, so a theme change needs another call. The radius is half
  // the handle left inside its margins: a width of 10 and an inset of 2 would give 5 - 2 = 3.
  bar->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { background: %1; width: %2px; margin: 0; border: none; }"
                     "QScrollBar::handle:vertical { background: %3; border-radius: %4px; min-height: 32px;"
                     " margin: %5px; }"
                     "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: %6; }"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
          .arg(theme.colors.windowBackground.name())
          .arg(Metrics::scrollBarWidth)
          .arg(Metrics::scrollHandle(theme, false).name())
          .arg(Metrics::scrollBarWidth / 2 - Metrics::scrollHandleInset)
          .arg(Metrics::scrollHandleInset)
          .arg(Metrics::scrollHandle(theme, true).name()));
}

}  // namespace app

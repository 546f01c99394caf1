#pragma once

#include <QColor>

namespace app {

struct Theme;

// The metrics of the Ask AI views (the recording chat borrows the panel's error
// colour): a change here rebuilds only their readers. Logical pixels.
struct AskAIMetrics {
  // The wide panel, its history modal and list.
  struct AskAIPanel {
    static constexpr int padding = 16;
    static constexpr int emptyMaxWidth = 640;
    static constexpr int emptySideGap = 24;
    static constexpr int conversationMaxWidth = 840;
    static constexpr int conversationSideGap = 16;
    static constexpr int listSideGap = 24;
    static constexpr int listTopGap = 16;
    static constexpr int messageGap = 16;
    static constexpr int toolCallGap = 16;
    static constexpr int userMessageMaxWidth = 672;
    static constexpr int userPadding = 10;
    static constexpr int boxPadding = 10;
    static constexpr int boxRadius = 12;
    static constexpr int inputMaxLines = 5;
    static constexpr int processingRing = 24;
    // The list's free space below the last message: its area less this, at least the minimum.
    static constexpr int bottomSpaceInset = 100;
    static constexpr int minBottomSpace = 180;
    static constexpr int scrollToQuestionMs = 220;
    static constexpr int expansionSettleMs = 300;
    static constexpr int expansionScrollMs = 200;
    static constexpr int expansionBottomZone = 150;
    static constexpr int historyWidth = 600;
    static constexpr int historyHeight = 500;
    static QColor errorColor(const Theme& t);
    static QColor boxColor(const Theme& t);
    static QColor userTint(const Theme& t);
    // The answers' scroll bar: a thin handle on the panel's ground.
    static constexpr int scrollBarWidth = 10;
    static constexpr int scrollHandleInset = 2;
    static QColor scrollHandle(const Theme& t, bool hovered);
  };
  // The narrow Ask AI twins: conversation sheet, question bar, history sheet and demo.
  struct AskAINarrow {
    static constexpr int sheetWidth = 430;
    static constexpr int sheetHeight = 700;
    static constexpr int grabWidth = 36;
    static constexpr int grabHeight = 5;
    static constexpr int headerHeight = 44;
    static constexpr int titleSize = 17;
    static constexpr int sideGap = 16;
    static constexpr int bandGap = 12;
    static constexpr int listTopSpace = 16;
    static constexpr int minBottomSpace = 16;
    static constexpr int messageGap = 12;
    static constexpr int historyTitleWidth = 300;
    static constexpr int historyMinHeight = 260;
    static constexpr int addButton = 40;
    static constexpr int barGap = 8;
    static constexpr int fieldRadius = 20;
    static constexpr int errorSize = 12;
    static constexpr int noteSize = 12;
    static constexpr int demoHeight = 320;
    static constexpr int demoRowHeight = 52;
    static constexpr int demoRadius = 10;
    static constexpr int demoTick = 20;
    static constexpr int featureIcon = 20;
    static QColor sheetColor(const Theme& t);
    static QColor fieldColor(const Theme& t);
    static QColor lineColor(const Theme& t);
    static QColor accent(const Theme& t);
  };
};

}  // namespace app

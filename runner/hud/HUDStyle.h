#pragma once

#include <QColor>
#include <QFont>

#include <chrono>

namespace runner {

// The one style source of the runner's floating panels: colours, fonts,
// metrics and durations. Sizes are in device-independent pixels (the panels'
// points). Views read these names; they hold no literal of their own.
// Thread: main thread (fonts and colours are plain values).
namespace HUDStyle {

// White at `opacity`, the fills of the controls.
QColor white(qreal opacity);
QColor borderColor();
QColor titleColor();
QColor secondaryTextColor();
QColor buttonBackground();
QColor progressBackgroundColor();
QColor progressForegroundColor();
// The dark fill that stands in for the blurred heads-up material: X11 has no
// blur, so a translucent fill under the tint (opaque without a compositor).
QColor materialFill();
QColor stopRed();
QColor destructiveRed();
QColor successGreen();
QColor warningOrange();

// The system font at `pixelSize`, of `weight`.
QFont font(qreal pixelSize, QFont::Weight weight);

using std::chrono::milliseconds;

// Shared controls.
inline constexpr milliseconds kHoverFade{100};
inline constexpr qreal kControlFillOpacity = 0.2;
inline constexpr qreal kControlFillHoverOpacity = 0.3;
inline constexpr qreal kControlIconScale = 0.5;
inline constexpr qreal kMinimizeBarHeight = 2;
inline constexpr qreal kStopHoverOpacity = 0.8;
inline constexpr qreal kStopSquareScale = 0.32;
inline constexpr qreal kStopSquareRadius = 1;
inline constexpr qreal kActionFontSize = 11;
inline constexpr qreal kActionPaddingX = 10;
inline constexpr qreal kActionPaddingY = 5;
inline constexpr qreal kActionRadius = 6;
inline constexpr qreal kActionFillOpacity = 0.12;
inline constexpr qreal kActionFillHoverOpacity = 0.18;
inline constexpr qreal kMenuButtonSize = 28;
inline constexpr qreal kMenuIconSize = 12;

// The container look around a panel's card.
inline constexpr qreal kContainerRadius = 16;
inline constexpr qreal kContainerDarkness = 0.3;
inline constexpr qreal kBorderWidth = 0.5;
inline constexpr qreal kShadowOpacity = 0.35;
inline constexpr qreal kShadowRadius = 6;
inline constexpr qreal kShadowOffsetY = 4;
// Transparent margin around a card, room for its shadow.
inline constexpr qreal kPanelMargin = 10;

// Animation frames of fades and hover cross-fades.
inline constexpr milliseconds kAnimationFrame{16};
inline constexpr milliseconds kSpinnerFrame{50};
inline constexpr qreal kSpinnerScale = 0.7;

// Dictation panel.
namespace dictation {
inline constexpr qreal kPanelWidth = 200;
inline constexpr qreal kRightGap = 20;
inline constexpr qreal kTopGap = 60;
inline constexpr qreal kTopGapBelowRecording = 130;
inline constexpr qreal kCardWidth = 180;
inline constexpr qreal kBaseHeight = 50;
inline constexpr qreal kPaddingX = 12;
inline constexpr qreal kStopSize = 28;
inline constexpr qreal kLineHeight = 24;
inline constexpr qreal kLinesTopPadding = 8;
inline constexpr int kMaxLines = 3;
inline constexpr int kLineGraphemes = 25;
inline constexpr qreal kClockFontSize = 14;
inline constexpr qreal kTextFontSize = 13;
inline constexpr qreal kLineFadeStep = 0.25;
inline constexpr qreal kLineMinOpacity = 0.4;
inline constexpr qreal kFadeScale = 0.9;
inline constexpr milliseconds kFade{120};
inline constexpr milliseconds kTick{1000};
inline constexpr milliseconds kTextThrottle{50};
// The panel is resized only past this difference.
inline constexpr qreal kResizeSlack = 1;
}  // namespace dictation

// Recording panel.
namespace recording {
inline constexpr qreal kPanelWidth = 200;
inline constexpr qreal kPanelHeight = 70;
inline constexpr qreal kRightGap = 20;
inline constexpr qreal kTopGap = 60;
inline constexpr qreal kCardWidth = 180;
inline constexpr qreal kCardHeight = 50;
inline constexpr qreal kPaddingX = 12;
inline constexpr qreal kStopSize = 28;
inline constexpr qreal kControlSize = 16;
inline constexpr qreal kControlSpacing = 6;
inline constexpr qreal kClockFontSize = 14;
inline constexpr qreal kStatusFontSize = 13;
inline constexpr qreal kSmallFontSize = 11;
inline constexpr qreal kCompleteFontSize = 12;
inline constexpr qreal kMessageFontSize = 9;
inline constexpr qreal kLargeMarkSize = 20;
inline constexpr qreal kRingSize = 24;
inline constexpr qreal kRingWidth = 3;
inline constexpr qreal kRingTrackOpacity = 0.3;
inline constexpr int kMessageGraphemes = 20;
inline constexpr qreal kFadeScale = 0.9;
inline constexpr milliseconds kFade{120};
inline constexpr milliseconds kControlsFade{150};
inline constexpr milliseconds kTick{1000};
inline constexpr milliseconds kHideAfterComplete{500};
inline constexpr milliseconds kHideAfterUploaded{1500};
// Hidden by the app while its upload still runs or has failed: how long the
// panel still waits for the end, and shows a failure.
inline constexpr milliseconds kUploadEndWait{10'000};
inline constexpr milliseconds kHideAfterFailed{4000};
}  // namespace recording

// Calendar event panel.
namespace calendar {
inline constexpr qreal kMinPanelWidth = 400;
inline constexpr qreal kMinPanelHeight = 130;
inline constexpr qreal kEdgeGap = 16;
inline constexpr qreal kInset = 12;
inline constexpr qreal kIconSize = 40;
inline constexpr qreal kIconRadius = 8;
inline constexpr qreal kHeaderSpacing = 12;
inline constexpr qreal kTitleFontSize = 14;
inline constexpr qreal kTimeFontSize = 12;
inline constexpr qreal kTimeOpacity = 0.7;
inline constexpr qreal kLineSpacing = 2;
inline constexpr int kTitleLines = 2;
inline constexpr qreal kActionsTopGap = 10;
inline constexpr qreal kActionsSpacing = 6;
inline constexpr qreal kCloseSize = 24;
inline constexpr qreal kCloseOffset = 4;
inline constexpr qreal kVideoSymbolSize = 16;
inline constexpr qreal kFadeScale = 0.95;
inline constexpr milliseconds kShowFade{200};
inline constexpr milliseconds kHideFade{150};
inline constexpr milliseconds kHoverFade{150};
inline constexpr milliseconds kAutoDismiss{15000};
inline constexpr milliseconds kCountdownTick{16};
}  // namespace calendar

// Meeting prompt: the calendar prompt's metrics and timings, at its own minimum size.
namespace meeting {
inline constexpr qreal kMinPanelWidth = 360;
inline constexpr qreal kMinPanelHeight = 130;
}  // namespace meeting

}  // namespace HUDStyle

}  // namespace runner

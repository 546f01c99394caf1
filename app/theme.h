#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>

namespace app {

// Every colour role of the app, light and dark values in theme.cpp. Views
// read `theme.colors.<role>`; nothing else in the app spells a colour.
#define APP_THEME_COLOR_ROLES(X)                                                      \
  /* shell */                                                                         \
  X(primary) X(onPrimary) X(recordRed) X(progressIndicator) X(selectionBackground)    \
  X(windowBackground) X(barBackground) X(icon) X(text) X(surface) X(onSurface)        \
  X(error) X(warning) X(success)                                                      \
  /* RoundedPanel */                                                                  \
  X(hintFill) X(hintBorder)                                                           \
  /* IconButton */                                                                    \
  X(iconButtonGlyph) X(iconButtonGlyphDisabled) X(iconButtonSelected)                 \
  X(iconButtonHover)                                                                  \
  /* TimestampButton */                                                               \
  X(timestampPill) X(timestampPillText) X(timestampTextPressed) X(timestampText)      \
  X(timestampGlyphPressed) X(timestampGlyph)                                          \
  /* RecordingControls */                                                             \
  X(recordingResumeDisc) X(recordingResumeGlyph) X(recordingNeutralDisc)              \
  X(recordingNeutralGlyph) X(recordingStopDisc) X(recordingStopGlyph)                 \
  X(recordingStopShadow)                                                              \
  /* UserAvatar and ErrorHandlingNetworkImage */                                      \
  X(avatarBackground) X(avatarForeground) X(imagePlaceholderFill)                     \
  X(imagePlaceholderGlyph)                                                            \
  /* toasts */                                                                        \
  X(toastBackground) X(toastBorder) X(toastShadow) X(toastText) X(toastErrorGlyph)    \
  X(toastSuccessGlyph) X(toastAction)                                                 \
  /* DesktopModal and its controls */                                                 \
  X(modalBarrier) X(modalBackground) X(modalShadow) X(modalHairline) X(modalTitle)    \
  X(modalBodyText) X(closeDot) X(closeDotHover) X(closeDotCross) X(modalAction)       \
  X(modalActionLabel) X(modalDestructive) X(modalCancelFill)                          \
  X(modalCancelFillDisabled) X(modalCancelLabel) X(modalCancelLabelDisabled)          \
  X(textFieldFill) X(textFieldText) X(textFieldPlaceholder) X(textFieldError)        \
  /* recording detail: chip bar and processing status */                              \
  X(chipFill) X(chipFillSelected) X(chipText) X(chipTextSelected) X(chipAddGlyph)      \
  X(statusNeutralText) X(statusNeutralGlyph)                                          \
  /* recorder and dictation sheets, the in-engine dictation panel */                  \
  X(sheetBackground) X(sheetText) X(sheetHint) X(waveformBar) X(timerPaused)          \
  X(hudPanel) X(hudShadow) X(hudText) X(hudSyncIcon) X(hudMark)

// The app's look: colours, text styles, spacing, radii and durations, in a
// light and a dark variant. `lightTheme()` and `darkTheme()` are built once;
// the current one (and the animated change between them) is
// ThemeController's. Sizes are logical pixels.
struct Theme {
  enum class Brightness { light, dark };

  struct Colors {
#define APP_THEME_DECLARE_COLOR(role) QColor role;
    APP_THEME_COLOR_ROLES(APP_THEME_DECLARE_COLOR)
#undef APP_THEME_DECLARE_COLOR
  };

  struct TextStyle {
    QStringList families;
    int pixelSize = 14;
    QFont::Weight weight = QFont::Normal;
    QColor color;
    qreal letterSpacing = 0;
    qreal lineHeight = 0;  // a multiple of the size; 0 keeps the font's own

    QFont font() const;
  };

  struct TextStyles {
    TextStyle headlineMedium, titleLarge, titleMedium, bodyLarge, bodyMedium, bodySmall;
    TextStyle cupertinoAction;  // the iOS-style action text
  };

  Brightness brightness = Brightness::light;
  Colors colors;
  TextStyles text;

  bool isDark() const { return brightness == Brightness::dark; }

  // `from` at t = 0, `to` at t = 1; brightness is `to`'s from the start, so
  // views that test it switch when the change begins.
  static Theme blend(const Theme& from, const Theme& to, qreal t);
  // A straight mix of two colours, alpha included.
  static QColor mix(const QColor& from, const QColor& to, qreal t);
  // The colour with its opacity multiplied by `opacity`.
  static QColor faded(const QColor& color, qreal opacity);

  // The app font, then what stands in for it where it is not installed.
  static QStringList fontFamilies();
  static QStringList systemTextFamilies();  // the title font of dialogs
  static QStringList systemDisplayFamilies();  // large headings: the display cut first
  // A font of the app's family at a pixel size and weight.
  static QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
  static QFont systemTextFont(int pixelSize, QFont::Weight weight);

  // Metrics and durations, the same in both variants.
  // A RoundedPanel's look: colour roles of its fill and border, the corner
  // radius and the padding around its content.
  struct Panel {
    QColor Colors::*fill;
    QColor Colors::*border;
    qreal radius;
    int padding;
    static constexpr qreal borderWidth = 1;  // inside the edge
  };
  struct Motion {
    static constexpr int frameMs = 16;
    static constexpr int themeChangeMs = 200;
  };
  struct IconButton {
    static constexpr int size = 32;
    static constexpr qreal radius = 6;
    static constexpr int glyph = 18;
    static constexpr int fadeMs = 150;
  };
  struct Timestamp {
    static constexpr int textSize = 14;
    static constexpr int glyph = 18;
    static constexpr int paddingX = 8;
    static constexpr int paddingY = 2;
    static constexpr int fadeMs = 100;
  };
  struct Recording {
    static constexpr int gap = 32;
    static constexpr int sideDisc = 56;
    static constexpr int stopDisc = 80;
    static constexpr int pauseGlyph = 28;
    static constexpr int stopGlyph = 32;
    static constexpr int cancelGlyph = 24;
    static constexpr qreal shadowBlur = 16;
    static constexpr qreal shadowOffsetY = 4;
  };
  struct Avatar {
    static constexpr qreal glyphFactor = 0.6;
    static constexpr qreal initialsFactor = 0.7;
    static constexpr qreal glyphOpacity = 0.7;
  };
  struct NetworkImage {
    static constexpr int placeholderGlyph = 24;
    static constexpr int fadeInMs = 500;
  };
  struct Toast {
    static constexpr int slideMs = 300;
    static constexpr int defaultLifeMs = 2500;
    static constexpr qreal slideOutAt = 0.75;  // of the life, for toasts without action
    static constexpr qreal swipeDismissFraction = 0.2;  // of the card's height
    static constexpr int outerX = 16;
    static constexpr int outerY = 8;
    static constexpr qreal maxWidthFraction = 0.85;
    static constexpr qreal radius = 28;
    static constexpr int paddingX = 16;
    static constexpr int paddingY = 12;
    static constexpr int glyph = 20;
    static constexpr int gap = 12;
    static constexpr int textSize = 14;
    static constexpr qreal shadowBlur = 16;
    static constexpr qreal shadowOffsetY = 4;
  };
  struct Modal {
    static constexpr int defaultWidth = 380;
    static constexpr qreal maxHeightFraction = 0.8;
    static constexpr qreal radius = 12;
    static constexpr qreal shadowBlur = 30;
    static constexpr qreal shadowOffsetY = 10;
    static constexpr int titleBarHeight = 48;
    static constexpr int titleBarPaddingX = 16;
    static constexpr qreal hairline = 0.5;
    static constexpr int titleSize = 13;
    static constexpr int titleGlyph = 14;
    static constexpr int titleGlyphGap = 6;
    static constexpr int bodyPaddingX = 20;
    static constexpr int bodyPaddingTop = 16;
    static constexpr int bodyPaddingBottom = 12;
    static constexpr int actionsPaddingX = 20;
    static constexpr int actionsPaddingTop = 16;
    static constexpr int actionsPaddingBottom = 20;
    static constexpr int actionsGap = 12;
    static constexpr int bodyTextSize = 13;
  };
  struct CloseDot {
    static constexpr int size = 12;
    static constexpr int cross = 8;
    static constexpr int fadeMs = 100;
  };
  struct ModalButton {
    static constexpr int height = 32;
    static constexpr qreal radius = 16;
    static constexpr int actionPaddingX = 20;
    static constexpr int cancelPaddingX = 16;
    static constexpr int loadingWidth = 120;
    static constexpr int ringSize = 14;
    static constexpr qreal ringStroke = 2;
    static constexpr int glyph = 14;
    static constexpr int glyphGap = 6;
    static constexpr int labelSize = 13;
    static constexpr qreal disabledOpacity = 0.5;
    static constexpr qreal loadingOpacity = 0.6;
    static constexpr qreal disabledLabelOpacity = 0.6;
  };
  struct TextField {
    static constexpr qreal radius = 8;
    static constexpr int padding = 12;
    static constexpr int textSize = 16;
    static constexpr int errorGap = 8;
    static constexpr int errorSize = 12;
    static constexpr int prefixGap = 8;
  };
  struct ProgressRing {
    static constexpr int turnMs = 1000;
  };
  // The screens, panels and dialogs, one struct a view.
  struct TermsText {
    static constexpr int textSize = 11;
  };
  struct Toolbar {
    static constexpr int height = 52;
    static constexpr int paddingX = 16;
    static constexpr int titleSize = 13;
  };
  struct PanelModal {
    static constexpr qreal widthFraction = 0.35;
    static constexpr int minHeight = 260;
    static constexpr int firstMinWidth = 380;
    static constexpr int firstMaxWidth = 480;
    static constexpr int minWidth = 340;
    static constexpr int maxWidth = 420;
  };
  // The right-click menus of rows and folders.
  struct ContextMenu {
    static constexpr int border = 1;
    static constexpr int padding = 4;
    static constexpr int minWidth = 160;
    static constexpr int entryHeight = 28;
    static constexpr int entryPaddingX = 12;
    static constexpr int entryRadius = 4;
    static constexpr int separatorHeight = 9;
    static constexpr int textSize = 13;
    static constexpr qreal hoverOpacity = 0.06;
    static constexpr qreal disabledLabelOpacity = 0.4;
  };
  // The processing status panel of the recording detail view.
  struct ProcessingStatus {
    static constexpr int padding = 16;
    static constexpr int gap = 12;
    static constexpr int icon = 24;
    static constexpr qreal ringStroke = 2.5;
    static constexpr int titleSize = 15;
    static constexpr int messageSize = 13;
    static constexpr int lineGap = 4;
    static constexpr qreal radius = 12;
    static constexpr qreal fillOpacity = 0.08;
  };
  struct Sheet {
    static constexpr int width = 420;
    static constexpr int padding = 20;
    static constexpr qreal radius = 14;
    static constexpr int titleSize = 17;
    static constexpr int minBodyHeight = 400;
    static constexpr qreal maxBodyShare = 0.8;  // of the window's height
    static constexpr int gap = 32;
    static constexpr int smallGap = 20;
    static constexpr int spinnerRadius = 16;
    static constexpr int smallSpinnerRadius = 12;
    static constexpr int statusSize = 13;
    static constexpr int textSize = 18;
    static constexpr int listeningSize = 24;
    static constexpr qreal liveTextOpacity = 0.5;
    static constexpr int textAreaMinHeight = 140;
    static constexpr int actionButton = 40;
    static constexpr int actionGlyph = 20;
    static constexpr int markSize = 10;
    static constexpr int pillHeight = 44;
    static constexpr int pillPaddingX = 20;
    static constexpr int pillTextSize = 16;
    static constexpr int pillGlyph = 18;
    // Durations.
    static constexpr int startDelayMs = 385;
    static constexpr int settleMs = 300;
    static constexpr int recorderPulseMs = 1500;
    static constexpr qreal recorderPulseTo = 1.05;
    static constexpr qreal dictationPulseTo = 1.15;
    static constexpr int copyFeedbackMs = 800;
    static constexpr int markMs = 1000;
    static constexpr int processedTextWaitMs = 3000;
    static constexpr int newDictationDelayMs = 100;
    static constexpr int scrollMs = 300;
  };
};

// Both built on first use.
const Theme& lightTheme();
const Theme& darkTheme();
const Theme& themeFor(Theme::Brightness brightness);

}  // namespace app

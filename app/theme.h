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
  // The full-window voice recorder: its margins and the waveform's width.
  struct RecordScreen {
    static constexpr int margin = 24;
    static constexpr int gap = 24;
    static constexpr int meterMaxWidth = 560;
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
  struct Rating {
    static constexpr int star = 40;
    static constexpr int starPadding = 2;  // on both sides of each star
    static constexpr qreal outline = 2;
    static constexpr qreal innerRadius = 0.45;  // of the outer radius
    static constexpr qreal emptyStarOpacity = 0.35;
  };
  // The desktop library layout: the layout and its resize handle, the
  // sidebar, the folder picker and the new-item menu.
  struct LibraryLayout {
    // The layout and its resize handle.
    static constexpr int minimumLayoutWidth = 768;
    static constexpr double defaultSidebarWidth = 280;
    static constexpr double minSidebarWidth = 240;
    static constexpr double maxSidebarWidth = 400;
    static constexpr double collapseBelowWidth = 80;
    static constexpr int handleWidth = 16;
    static constexpr int handleLineWidth = 4;
    static constexpr int handleHoverSuppressMs = 300;
    static constexpr int toggleInset = 12;
    static constexpr int askAIButtonTop = 10;
    static constexpr int askAIButtonRight = 16;
    static constexpr int askAIButtonHeight = 30;
    static constexpr int askAIButtonPaddingX = 12;
    static constexpr int askAIButtonGlyph = 14;
    static constexpr int askAIButtonGap = 6;
    static constexpr int separatorWidth = 1;
    static constexpr double askAIHoverOpacity = 0.85;
    static constexpr double askAIPressedOpacity = 0.7;

    // The sidebar.
    static constexpr int headerHeight = 40;
    static constexpr int sidebarPaddingX = 12;
    static constexpr int searchHeight = 32;
    static constexpr int searchGlyph = 14;
    static constexpr int searchClearSize = 16;
    static constexpr int searchRadius = 8;
    static constexpr int searchPaddingX = 10;
    static constexpr int searchGap = 6;
    static constexpr int searchClearGlyph = 10;
    static constexpr double searchClearOpacity = 0.35;
    static constexpr int searchDebounceMs = 300;
    static constexpr int pagingDistance = 300;
    static constexpr int pullToRefreshTrigger = 80;
    static constexpr int refreshIndicatorRoom = 40;
    static constexpr int loadMorePadding = 24;
    static constexpr int spinnerSize = 20;
    static constexpr double spinnerStroke = 2;
    static constexpr int emptyTop = 48;
    static constexpr int emptyTitleSize = 15;
    static constexpr double secondaryTextOpacity = 0.55;
    static constexpr int wheelStepDivisor = 2;  // an angle step of 120 pulls 60 points
    static constexpr int emptyBadgeSize = 56;
    static constexpr int emptyGlyph = 28;
    static constexpr int emptyGap = 12;
    static constexpr int inactiveFadeMs = 200;
    static constexpr double inactiveOpacity = 0.5;
    static constexpr int rowGap = 2;
    static constexpr int sidebarGap = 8;
    static constexpr int headerGap = 4;
    static constexpr int footerBottom = 8;

    // The folder picker and the new-item menu.
    static constexpr int pickerLabelSize = 17;
    static constexpr int pickerChevron = 14;
    static constexpr int pickerMenuGap = 8;
    static constexpr int pickerMenuMinWidth = 200;
    static constexpr int pickerMenuMaxWidth = 300;
    static constexpr double pickerMenuMaxHeightFraction = 0.6;
    static constexpr int newMenuGap = 4;
    static constexpr int newMenuWidth = 220;
    static constexpr int menuAnimationMs = 200;
    static constexpr double menuOpacityShare = 0.6;  // of the animation, for the fade
    static constexpr int menuRadius = 8;
    // The entries sit inside the hairline.
    static constexpr Panel menuCard{&Colors::modalBackground, &Colors::modalHairline, menuRadius, 1};
    static constexpr int menuShadowBlur = 18;
    static constexpr int menuShadowOffsetY = 4;
    static constexpr int menuEntryHeight = 32;
    static constexpr int menuEntryPaddingX = 12;
    static constexpr int menuEntryGlyph = 16;
    static constexpr int menuEntryGap = 10;
    static constexpr int menuEntryTextSize = 13;
    static constexpr int menuHoverMs = 150;
    static constexpr double menuGlyphOpacity = 0.7;
    static constexpr double menuDisabledGlyphOpacity = 0.3;
    static constexpr double menuDisabledLabelOpacity = 0.4;
    static constexpr double menuHoverOpacity = 0.06;
    static constexpr int toastLifeMs = 2000;
    static constexpr int toastTop = 12;
    static constexpr int deleteTextMaxWidth = 400;
  };
  // The library rows, the same for the four row kinds.
  struct Row {
    static constexpr int thumbnail = 40;
    static constexpr qreal thumbnailRadius = 8;
    static constexpr int paddingX = 16;
    static constexpr int paddingY = 12;
    static constexpr int compactPaddingY = 8;
    static constexpr int gap = 12;  // thumbnail to text
    static constexpr int lineGap = 2;  // title to detail line
    static constexpr int titleSize = 14;
    static constexpr int detailSize = 12;
    static constexpr int badgeMinSize = 5;  // the percentage inside a ring, at the least
    static constexpr qreal badgeClearance = 0.5;  // between its ink and the ring's stroke
    static constexpr qreal detailOpacity = 0.5;
    static constexpr qreal progressRowOpacity = 0.6;
    static constexpr qreal mediaGlyphOpacity = 0.5;
    static constexpr qreal stateTintOpacity = 0.15;
    static constexpr qreal trackOpacity = 0.2;
    static constexpr int mediaGlyph = 20;
    static constexpr int stateGlyph = 20;
    static constexpr int checkGlyph = 20;
    static constexpr int retryIcon = 14;
    static constexpr int smallSpinner = 16;
    static constexpr int largeRing = 28;
    static constexpr int progressRing = 20;
    static constexpr qreal ringStroke = 2;
    static constexpr qreal divider = 0.5;

    // Tints over the row, by the appearance.
    static QColor hoverTint(const Theme& t);
    static QColor selectedTint(const Theme& t);
    static QColor checkedTint(const Theme& t);
    static QColor faintSquare(const Theme& t);
    static QColor dividerColor(const Theme& t);
    static QColor detailColor(const Theme& t);
    // Black at 40 %, as the dialogs' barrier.
    static QColor veil(const Theme& t);
    static QColor accent(const Theme& t);
    static QColor red(const Theme& t);
    static QColor orange(const Theme& t);
  };
  // The screens, panels and dialogs, one struct a view.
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
  struct AuthScreen {
    static constexpr int columnMaxWidth = 400;
    static constexpr int buttonWidth = 280;
    static constexpr int buttonGap = 12;
    static constexpr int bottomMargin = 48;
    static constexpr int sheetMaxWidth = 540;
    static constexpr int sheetMaxHeight = 720;
  };
  struct AuthButton {
    static constexpr int height = 44;
    static constexpr int width = 280;
    static constexpr int appleLogo = 18;
    static constexpr int googleLogo = 20;
    static constexpr int logoGap = 10;
    static constexpr int ring = 18;
    static constexpr qreal ringStroke = 2;
    static constexpr int labelSize = 15;
    static constexpr qreal border = 1;
  };
  struct GoogleSignIn {
    static constexpr int appearMs = 300;
    static constexpr qreal startScale = 0.8;
    static constexpr int logo = 48;
    static constexpr int ring = 18;
    static constexpr qreal ringStroke = 2;
    static constexpr int check = 40;
    static constexpr int gap = 16;
    static constexpr int cancelDelayMs = 100;
  };
  struct SignInPopup {
    static constexpr int width = 340;
    static constexpr int gap = 12;
    static constexpr int bottomSpace = 16;
    static constexpr int forgotSize = 12;
    static constexpr int divider = 1;
  };
  struct TermsText {
    static constexpr int textSize = 11;
  };
  struct RecordingActions {
    static constexpr int cardWidth = 280;
    static constexpr qreal cardRadius = 16;
    static constexpr int cardPadding = 24;
    static constexpr int cardGap = 12;
    static constexpr int stopSize = 48;
    static constexpr int stopGlyph = 18;
    static constexpr int clockSize = 28;
    static constexpr int statusSize = 15;
    static constexpr int badgeSize = 11;
    static constexpr int headingSize = 17;
    static constexpr int headingGap = 20;
    static constexpr int buttonGap = 8;
    static constexpr int spinner = 18;
    static constexpr qreal spinnerStroke = 2;
    static constexpr int fadeMs = 300;
    static constexpr int badgePaddingX = 6;
    static constexpr int badgePaddingY = 2;
    static constexpr Panel statusCard{&Colors::modalBackground, &Colors::modalHairline, cardRadius, cardPadding};
  };
  struct RecordingActionButton {
    static constexpr int width = 200;
    static constexpr int height = 36;
    static constexpr int paddingX = 12;
    static constexpr int glyph = 14;
    static constexpr int gap = 8;
    static constexpr int labelSize = 13;
    static constexpr int chipSize = 11;
    static constexpr int chipPaddingX = 6;
    static constexpr int chipHeight = 20;
    static constexpr qreal radius = 8;
    static constexpr qreal chipRadius = 5;
    static constexpr qreal disabledOpacity = 0.4;
    static constexpr int hoverMs = 150;
    static constexpr qreal ground = 0.05;
    static constexpr qreal ink = 0.85;
  };
  struct SelectionActions {
    static constexpr int listPaddingY = 8;
    static constexpr int rowPaddingX = 16;
    static constexpr int rowPaddingY = 6;
    static constexpr int tile = 40;
    static constexpr qreal tileRadius = 8;
    static constexpr int tileGlyph = 20;
    static constexpr int rowGap = 12;
    static constexpr int nameSize = 13;
    static constexpr int emptyGlyph = 48;
    static constexpr int emptyGap = 16;
    static constexpr int emptyTextSize = 14;
    static constexpr int footerPadding = 16;
    static constexpr int footerGap = 12;
    static constexpr int hintPadding = 12;
    static constexpr int hintGlyph = 16;
    static constexpr int hintTextSize = 12;
    static constexpr qreal hintRadius = 8;
    static constexpr Panel hintBox{&Colors::hintFill, &Colors::hintBorder, hintRadius, hintPadding};
    static constexpr qreal fadedInk = 0.3;
    static constexpr qreal emptyTextOpacity = 0.6;
    static constexpr int separator = 1;
  };
  struct SelectionActionButton {
    static constexpr int glyph = 18;
    static constexpr int labelSize = 15;
    static constexpr int paddingX = 16;
    static constexpr int paddingY = 14;
    static constexpr int gap = 8;
    static constexpr qreal radius = 10;
    static constexpr qreal disabledInk = 0.3;
    static constexpr qreal disabledGround = 0.03;
    static constexpr qreal ground = 0.06;
    static constexpr qreal pressedGround = 0.12;
    static constexpr qreal destructiveGround = 0.1;
    static constexpr qreal normalGlyph = 0.7;
  };
  struct UserProfile {
    static constexpr qreal avatarRadius = 14;
    static constexpr int gap = 8;
    static constexpr int nameSize = 13;
    static constexpr int paddingX = 8;
    static constexpr int paddingY = 6;
    static constexpr qreal radius = 8;
    static constexpr qreal avatarGround = 0.15;
    static constexpr qreal hoverGround = 0.1;
    static constexpr int hoverMs = 150;
  };
  struct DropZone {
    static constexpr int fadeMs = 150;
    static constexpr qreal veilOpacity = 0.85;
    static constexpr qreal border = 2;
    static constexpr qreal radius = 12;
    static constexpr int inset = 8;  // the border stands off the panel's edges
    static constexpr int cardWidth = 320;
    static constexpr int cardHeight = 150;
    static constexpr int glyph = 36;
    static constexpr int titleSize = 16;
    static constexpr int subtitleSize = 13;
    static constexpr int gap = 10;
    static constexpr qreal subtitleOpacity = 0.6;
  };
  struct UnsupportedFormat {
    static constexpr int iconBox = 48;
    static constexpr qreal iconRadius = 12;
    static constexpr int iconGlyph = 24;
    static constexpr int gap = 12;
    static constexpr int boxPadding = 8;
    static constexpr qreal iconTintOpacity = 0.15;
  };
  struct AddFolder {
    static constexpr int cardWidth = 350;
  };
  struct FolderSelection {
    static constexpr int cardWidth = 400;
    static constexpr qreal maxHeightFraction = 0.6;  // of the window
    static constexpr qreal listHeightFraction = 0.4;
    static constexpr int rowHeight = 36;
    static constexpr int rowPaddingX = 10;
    static constexpr int rowGlyph = 16;
    static constexpr int rowGap = 10;
    static constexpr qreal rowRadius = 6;
    static constexpr qreal selectedTint = 0.12;
    static constexpr qreal hoverTint = 0.06;
    static constexpr qreal currentOpacity = 0.45;
    static constexpr int noticeTop = 12;
  };
  struct RatingDialog {
    static constexpr int messageToStarsGap = 20;
  };
  struct Toolbar {
    static constexpr int height = 52;
    static constexpr int paddingX = 16;
    static constexpr int titleSize = 13;
  };
  struct FolderIconSheet {
    static constexpr int cell = 48;
    static constexpr int glyph = 22;
    static constexpr int gap = 8;
    static constexpr qreal border = 2;
    static constexpr qreal cellRadius = 10;
    static constexpr qreal selectedFillOpacity = 0.10;
  };
  struct FoldersSheet {
    static constexpr int width = 420;
    static constexpr int rowHeight = 52;
    static constexpr int badge = 28;
    static constexpr qreal badgeRadius = 7;
    static constexpr int badgeGlyph = 16;
    static constexpr int endGlyph = 14;
    static constexpr int padding = 16;
    static constexpr int gap = 12;
    static constexpr int collapseMs = 200;
    static constexpr int fadeInMs = 300;
    static constexpr int nameText = 15;
  };
  struct OnboardingPage {
    static constexpr int icon = 80;
    static constexpr qreal iconRadius = 24;
    static constexpr int sideSpace = 8;
  };
  struct OnboardingSheet {
    static constexpr int padding = 24;
    static constexpr int gap = 12;
    static constexpr int topBar = 24;
    static constexpr int bottomMinHeight = 84;
    static constexpr int buttonWidth = 320;
    static constexpr int buttonHeight = 48;
    static constexpr int buttonText = 16;
    static constexpr int optionHeight = 48;
    static constexpr int optionText = 15;
    static constexpr int optionGap = 10;
    static constexpr int optionGlyph = 18;
    static constexpr int titleText = 24;
    static constexpr int affirmationText = 30;
    static constexpr int stepText = 18;
    static constexpr int stepGlyph = 48;
    static constexpr int dot = 8;
    static constexpr int dotGap = 8;
    static constexpr int spinner = 32;
    static constexpr qreal spinnerStroke = 3;
    static constexpr int videoSideMargin = 40;
    static constexpr qreal videoRadius = 20;
    static constexpr int replaySize = 64;
    static constexpr int muteSize = 36;
    static constexpr int muteInset = 12;
    static constexpr int fadeMs = 200;
    static constexpr int pageMoveMs = 300;
    static constexpr int muteControlDelayMs = 500;
    static constexpr int singleChoiceAdvanceMs = 300;
    static constexpr int affirmationAdvanceMs = 1000;
    static constexpr int loadingStepMs = 1000;
  };
  struct Permissions {
    static constexpr int panelWidth = 500;
    static constexpr qreal panelHeightShare = 0.95;  // of the window
    static constexpr int gap = 12;
    static constexpr int padding = 16;
    static constexpr int cardRadius = 12;
    static constexpr int tile = 40;
    static constexpr int tileRadius = 10;
    static constexpr int glyph = 20;
    static constexpr int checkGlyph = 24;
    static constexpr int spinner = 18;
    static constexpr qreal spinnerStroke = 2;
    static constexpr qreal tileTintOpacity = 0.15;
    static constexpr int titleSize = 24;
    static constexpr int introSize = 14;
    static constexpr int cardTitleSize = 15;
    static constexpr int cardTextSize = 13;
    static constexpr int hintSize = 12;
    static constexpr int dialogWidth = 400;
    static constexpr int mainButtonHeight = 40;
    static constexpr int mainButtonTextSize = 14;
  };
  struct InitialLoading {
    static constexpr int spinner = 28;
    static constexpr qreal spinnerStroke = 3;
  };
  struct NetworkStatus {
    static constexpr int cardMaxWidth = 270;
    static constexpr int sideMargin = 48;
    static constexpr int padding = 20;
    static constexpr int gap = 12;
    static constexpr qreal barrierOpacity = 0.6;
  };
  struct ErrorScreen {
    static constexpr qreal referenceHeight = 852;
    static constexpr int icon = 64;
    static constexpr int gapAfterIcon = 24;
    static constexpr int gapAfterTitle = 8;
    static constexpr int gapAfterCode = 16;
    static constexpr int margin = 24;
    static constexpr qreal descriptionOpacity = 0.7;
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
  // The chip row of the recording detail view.
  struct ChipBar {
    static constexpr int height = 44;
    static constexpr int chipHeight = 32;
    static constexpr int chipPaddingX = 14;
    static constexpr int gap = 8;
    static constexpr int sidePadding = 16;
    static constexpr int textSize = 13;
    static constexpr int addGlyph = 16;
    static constexpr int lookChangeMs = 200;
    static constexpr int collapseMs = 100;
    static constexpr int fadeMs = 200;
    static constexpr int titleMaxCharacters = 15;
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
  // The New Recording and Quick Dictation sheets and their shared views.
  struct Waveform {
    static constexpr int height = 80;
    static constexpr qreal opacity = 0.6;
    static constexpr qreal pausedOpacity = 0.3;
  };
  struct RecordingTimer {
    static constexpr int clockSize = 32;
    static constexpr int pausedSize = 12;
    static constexpr int pausedGap = 20;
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
  // The in-engine dictation panel of the app library's second entry.
  struct DictationHud {
    static constexpr int width = 160;
    static constexpr int height = 80;
    static constexpr qreal radius = 12;
    static constexpr int padding = 16;
    static constexpr int gap = 8;
    static constexpr qreal shadowBlur = 20;
    static constexpr qreal shadowOffsetY = 10;
    static constexpr int clockSize = 16;
    static constexpr int labelSize = 12;
    static constexpr int icon = 24;
    static constexpr int mark = 24;
    static constexpr qreal markRadius = 4;
    static constexpr int fadeMs = 150;
    static constexpr int pulseMs = 1000;
    static constexpr qreal pulseFrom = 0.8;
    static constexpr qreal pulseTo = 1.2;
  };
  struct DialogBody {
    static constexpr int fieldGap = 16;  // from the text above to the field or list
    static constexpr int noteGap = 4;    // from a line to its note
  };
};

// Both built on first use.
const Theme& lightTheme();
const Theme& darkTheme();
const Theme& themeFor(Theme::Brightness brightness);

}  // namespace app

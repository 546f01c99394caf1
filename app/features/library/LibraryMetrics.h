/*
 * Gathers sizes, timings and opacities as compile-time constants, grouped by the view that uses
 * them. Names ending in Ms are milliseconds; opacities, fractions and shares run from 0 to 1. The
 * Panel constants combine a group's radius and padding with pointers to colour members of Theme,
 * so they name a colour without fixing its value, and one constant serves every theme. Only the
 * colours of Row need a theme at run time and are therefore functions.
 */
#pragma once

#include "theme.h"

namespace app {

// The metrics of the library's views (the meetings list borrows its pull
// distance, the player's speed sheet the rows' hover tint): a change here
// rebuilds only their readers. Logical pixels.
struct LibraryMetrics {
  using Colors = Theme::Colors;
  using Panel = Theme::Panel;

  // The desktop library layout: the layout and its resize handle, the
  // sidebar, the folder picker and the new-item menu.
  struct LibraryLayout {
    // The layout and its resize handle.
    static constexpr int minimumLayoutWidth = 768;
    // Has to stay between the two limits below: 240 <= 280 <= 400.
    static constexpr double defaultSidebarWidth = 280;
    static constexpr double minSidebarWidth = 240;
    static constexpr double maxSidebarWidth = 400;
    // Lies well below minSidebarWidth, so the widths from 80 to 240 are under the minimum without
    // reaching the collapse threshold.
    static constexpr double collapseBelowWidth = 80;
    static constexpr int handleWidth = 16;
    static constexpr int handleLineWidth = 4;
    static constexpr int handleHoverSuppressMs = 300;
    static constexpr int toggleInset = 12;
    // Together with the height of 30 the button ends at 10 + 30 = 40, the same as headerHeight;
    // change one and the edges part.
    static constexpr int askAIButtonTop = 10;
    static constexpr int askAIButtonRight = 16;
    static constexpr int askAIButtonHeight = 30;
    // Two paddings, the glyph and the gap take 12 + 14 + 6 + 12 = 44 beside the label.
    static constexpr int askAIButtonPaddingX = 12;
    static constexpr int askAIButtonGlyph = 14;
    static constexpr int askAIButtonGap = 6;
    static constexpr int separatorWidth = 1;
    static constexpr double askAIHoverOpacity = 0.85;
    // Fainter than the hover value, so a press still shows while the pointer is over the button.
    static constexpr double askAIPressedOpacity = 0.7;

    // The sidebar.
    static constexpr int headerHeight = 40;
    // At the minimum sidebar width this leaves 240 - 24 = 216 for the content.
    static constexpr int sidebarPaddingX = 12;
    static constexpr int searchHeight = 32;
    static constexpr int searchGlyph = 14;
    // The clear glyph of 10 leaves 3 on each side of this square.
    static constexpr int searchClearSize = 16;
    static constexpr int searchRadius = 8;
    static constexpr int searchPaddingX = 10;
    static constexpr int searchGap = 6;
    static constexpr int searchClearGlyph = 10;
    static constexpr double searchClearOpacity = 0.35;
    // In milliseconds, unlike pagingDistance below, which has the same number but is a length.
    static constexpr int searchDebounceMs = 300;
    static constexpr int pagingDistance = 300;
    // One wheel step pulls 60 (see wheelStepDivisor) and falls short of this; the second brings
    // 120 and passes it.
    static constexpr int pullToRefreshTrigger = 80;
    static constexpr int refreshIndicatorRoom = 40;
    // With the spinner of 20 between two such paddings the area is 24 + 20 + 24 = 68 high.
    static constexpr int loadMorePadding = 24;
    static constexpr int spinnerSize = 20;
    static constexpr double spinnerStroke = 2;
    static constexpr int emptyTop = 48;
    static constexpr int emptyTitleSize = 15;
    static constexpr double secondaryTextOpacity = 0.55;
    static constexpr int wheelStepDivisor = 2;  // an angle step of 120 pulls 60 points
    // Twice the glyph, which leaves 14 on each side.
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
    // The menu's width stays between this and pickerMenuMaxWidth, so the minimum must not exceed
    // the maximum.
    static constexpr int pickerMenuMinWidth = 200;
    static constexpr int pickerMenuMaxWidth = 300;
    static constexpr double pickerMenuMaxHeightFraction = 0.6;
    static constexpr int newMenuGap = 4;
    // Inside the hairline 218 remain; paddings, glyph and gap take 12 + 16 + 10 + 12 = 50, which
    // leaves 168 for a label. A longer text needs a wider menu.
    static constexpr int newMenuWidth = 220;
    static constexpr int menuAnimationMs = 200;
    // Of menuAnimationMs this is 0.6 * 200 = 120 ms, so the fade is over before the animation
    // ends.
    static constexpr double menuOpacityShare = 0.6;  // of the animation, for the fade
    // Must be declared before menuCard, whose initializer reads it.
    static constexpr int menuRadius = 8;
    // The entries sit inside the hairline.
    static constexpr Panel menuCard{&Colors::modalBackground, &Colors::modalHairline, menuRadius, 1};
    static constexpr int menuShadowBlur = 18;
    static constexpr int menuShadowOffsetY = 4;
    // The glyph of 16 leaves 8 above and below.
    static constexpr int menuEntryHeight = 32;
    static constexpr int menuEntryPaddingX = 12;
    static constexpr int menuEntryGlyph = 16;
    static constexpr int menuEntryGap = 10;
    static constexpr int menuEntryTextSize = 13;
    static constexpr int menuHoverMs = 150;
    static constexpr double menuGlyphOpacity = 0.7;
    // Disabled glyph and label have separate values, both well below the normal glyph's 0.7.
    static constexpr double menuDisabledGlyphOpacity = 0.3;
    static constexpr double menuDisabledLabelOpacity = 0.4;
    static constexpr double menuHoverOpacity = 0.06;
    static constexpr int toastLifeMs = 2000;
    static constexpr int toastTop = 12;
    static constexpr int deleteTextMaxWidth = 400;
  };
  // The card's padding leaves 280 - 2 * 24 = 232 for the content, enough for a
  // RecordingActionButton of 200. A narrower card or larger padding has to keep that room.
  struct RecordingActions {
    static constexpr int cardWidth = 280;
    static constexpr qreal cardRadius = 16;
    static constexpr int cardPadding = 24;
    static constexpr int cardGap = 12;
    // The glyph of 18 leaves 15 on each side.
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
    // Reads cardRadius and cardPadding, so it follows them in the struct and changes with them.
    static constexpr Panel statusCard{&Colors::modalBackground, &Colors::modalHairline, cardRadius, cardPadding};
  };
  // The height is fixed, so the parts have to fit into it: the chip of 20 leaves 8 above and
  // below, the glyph of 14 leaves 11.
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
    // An opacity for the fill, as ink is for what is drawn on it.
    static constexpr qreal ground = 0.05;
    static constexpr qreal ink = 0.85;
  };
  struct SelectionActions {
    static constexpr int listPaddingY = 8;
    static constexpr int rowPaddingX = 16;
    // With the tile of 40 a row is 6 + 40 + 6 = 52 high.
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
    // Takes its radius and padding from the hint constants above, so these have to stay declared
    // first.
    static constexpr Panel hintBox{&Colors::hintFill, &Colors::hintBorder, hintRadius, hintPadding};
    static constexpr qreal fadedInk = 0.3;
    static constexpr qreal emptyTextOpacity = 0.6;
    static constexpr int separator = 1;
  };
  // No height is given: it follows from the content plus 14 above and below, so a larger label
  // makes the button taller.
  struct SelectionActionButton {
    static constexpr int glyph = 18;
    static constexpr int labelSize = 15;
    static constexpr int paddingX = 16;
    static constexpr int paddingY = 14;
    static constexpr int gap = 8;
    static constexpr qreal radius = 10;
    static constexpr qreal disabledInk = 0.3;
    // The fills rise from disabled 0.03 over normal 0.06 to pressed 0.12. Keep that order, or the
    // states look alike.
    static constexpr qreal disabledGround = 0.03;
    static constexpr qreal ground = 0.06;
    static constexpr qreal pressedGround = 0.12;
    static constexpr qreal destructiveGround = 0.1;
    static constexpr qreal normalGlyph = 0.7;
  };
  struct UserProfile {
    // A radius, so the avatar is 28 across; with paddingY above and below that makes 28 + 12 = 40,
    // the value of LibraryLayout::headerHeight.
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
  // Veil, border and card are separate layers here: the border follows the panel's size less the
  // inset, while the card has a fixed size.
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
    // Twice the glyph, which leaves 12 on each side.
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
    // A window 1000 high allows 600.
    static constexpr qreal maxHeightFraction = 0.6;  // of the window
    static constexpr qreal listHeightFraction = 0.4;
    // Glyph, gap and left padding put the label at 10 + 16 + 10 = 36 from the row's edge.
    static constexpr int rowHeight = 36;
    static constexpr int rowPaddingX = 10;
    static constexpr int rowGlyph = 16;
    static constexpr int rowGap = 10;
    static constexpr qreal rowRadius = 6;
    static constexpr qreal selectedTint = 0.12;
    // Half the selected tint, so hovering never looks like the selection.
    static constexpr qreal hoverTint = 0.06;
    static constexpr qreal currentOpacity = 0.45;
    static constexpr int noticeTop = 12;
  };
  struct FolderIconSheet {
    // Cells repeat every 48 + 8 = 56, so a row of n cells needs 56 * n - 8; six take 328.
    static constexpr int cell = 48;
    static constexpr int glyph = 22;
    static constexpr int gap = 8;
    static constexpr qreal border = 2;
    static constexpr qreal cellRadius = 10;
    static constexpr qreal selectedFillOpacity = 0.10;
  };
  struct FoldersSheet {
    static constexpr int width = 420;
    // The badge of 28 leaves 12 above and below.
    static constexpr int rowHeight = 52;
    static constexpr int badge = 28;
    static constexpr qreal badgeRadius = 7;
    static constexpr int badgeGlyph = 16;
    static constexpr int endGlyph = 14;
    // Leaves 420 - 2 * 16 = 388 of the width for a row's content.
    static constexpr int padding = 16;
    static constexpr int gap = 12;
    static constexpr int collapseMs = 200;
    static constexpr int fadeInMs = 300;
    static constexpr int nameText = 15;
  };
  // The library rows, the same for the four row kinds.
  struct Row {
    // Sets the row height with the paddings: 40 + 2 * 12 = 64, or 56 with compactPaddingY. The
    // text starts at 16 + 40 + 12 = 68.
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
    // Read by detailColor in the source file, which fades the text colour by it.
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
    // Fits the thumbnail of 40 with 6 to spare on each side.
    static constexpr int largeRing = 28;
    static constexpr int progressRing = 20;
    static constexpr qreal ringStroke = 2;
    // Half a logical pixel is one device pixel at a scale of 2.
    static constexpr qreal divider = 0.5;

    // Tints over the row, by the appearance.
    static QColor hoverTint(const Theme& t);
    static QColor selectedTint(const Theme& t);
    // Built from the primary colour, while the hover and selected tints come from the text colour,
    // so a checked row differs in hue and not just in strength.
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
  // The library dialogs' bodies.
  struct DialogBody {
    static constexpr int fieldGap = 16;  // from the text above to the field or list
    static constexpr int noteGap = 4;    // from a line to its note
  };
};

}  // namespace app

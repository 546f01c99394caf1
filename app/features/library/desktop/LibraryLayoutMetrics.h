/*
 * Holds only compile-time constants, so nothing here needs an instance, and a change takes effect
 * once the code using it is rebuilt. Names ending in Ms are milliseconds, those with Opacity,
 * Share or Fraction are factors from 0 to 1, and the rest are mostly lengths in points. Some
 * values depend on each other; the notes beside them give the sums to check when one changes.
 */
#pragma once

namespace app {

// Sizes (points) and durations (ms) of the desktop library layout, in one
// place so the views spell no numbers of their own.
struct LibraryLayoutMetrics {
  // The layout and its resize handle.
  static constexpr int minimumLayoutWidth = 768;
  // Keep minimum, default and maximum in order, here 240, 280 and 400; collapseBelowWidth at 80
  // lies well under the minimum, outside that range.
  static constexpr double defaultSidebarWidth = 280;
  static constexpr double minSidebarWidth = 240;
  static constexpr double maxSidebarWidth = 400;
  static constexpr double collapseBelowWidth = 80;
  // The handle is wider than the line drawn in it: a 4-point line centred in 16 points leaves 6 on
  // either side that still take the pointer.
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
  // Taken on both sides, so a sidebar of 280 leaves 256 for its contents.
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
  // One step of 60 stays short of pullToRefreshTrigger at 80; two make 120 and pass it.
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
  // A share of a height, so it scales where the widths above are fixed.
  static constexpr double pickerMenuMaxHeightFraction = 0.6;
  static constexpr int newMenuGap = 4;
  static constexpr int newMenuWidth = 220;
  static constexpr int menuAnimationMs = 200;
  // With menuAnimationMs at 200 the fade takes 120 ms.
  static constexpr double menuOpacityShare = 0.6;  // of the animation, for the fade
  static constexpr int menuRadius = 8;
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

}  // namespace app

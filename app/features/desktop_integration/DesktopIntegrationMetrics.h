/*
 * Compile-time sizes, times and fractions for three pieces of UI, one nested struct for each, so
 * that equal names such as gap or spinner can hold different values. Nothing here has state or
 * runs; the painting code picks one struct under a local alias and reads its constants from there.
 */
#pragma once

#include <QtGlobal>

namespace app {

// The metrics of the onboarding and permission screens, read by nothing else: a change here
// rebuilds only them. Logical pixels.
struct DesktopIntegrationMetrics {
  // With a side of 80 and a corner radius of 24, each edge of the icon keeps 80 - 2 * 24 = 32
  // straight pixels; a radius of 40 would make it a circle.
  struct OnboardingPage {
    static constexpr int icon = 80;
    static constexpr qreal iconRadius = 24;
    static constexpr int sideSpace = 8;
  };
  // The button's width and height are its size hint, and its ends are rounded by half its real
  // height, so 48 gives a radius of 24. Names ending in Ms are times, not pixels.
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
    // A fraction, not pixels: a window 800 high gives a panel of 760.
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
    // An opacity from 0 to 1, not a size.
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
};

}  // namespace app

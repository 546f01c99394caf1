/*
 * Compile-time sizes and durations, grouped in one nested struct per view so that a view can alias
 * its own group and equal names such as width, gap or ring don't clash.
 */
#pragma once

#include <QtGlobal>

namespace app {

// The metrics of the sign-in screens, read by nothing else: a change here
// rebuilds only them. Logical pixels.
struct AuthMetrics {
  struct AuthScreen {
    static constexpr int columnMaxWidth = 400;
    static constexpr int buttonWidth = 280;
    static constexpr int buttonGap = 12;
    static constexpr int bottomMargin = 48;
    static constexpr int sheetMaxWidth = 540;
    static constexpr int sheetMaxHeight = 720;
  };
  // AuthScreen fixes its buttons to AuthScreen::buttonWidth, also 280, so changing the width here
  // alters the size hint but not that screen.
  struct AuthButton {
    // Sets the corner radius too: half the height left inside the border, (44 - 2 * 1) / 2 = 21.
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
};

}  // namespace app

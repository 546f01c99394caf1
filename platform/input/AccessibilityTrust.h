#pragma once

namespace platform::input {

// What "trusted for accessibility" means on X11: the display lets this
// process inject keys (XTEST). There is no prompt:
// the display grants it or not. Any thread; opens a short connection.
bool isTrustedForAccessibility();

}  // namespace platform::input

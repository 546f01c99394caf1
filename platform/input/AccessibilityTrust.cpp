/*
 * Reports trust only when one display probe finds both a connection and synthetic input.
 */
#include "platform/input/AccessibilityTrust.h"

#include "platform/permissions/DisplayProbe.h"

namespace platform::input {

bool isTrustedForAccessibility() {
  const auto display = probeDisplay();
  return display.connected && display.syntheticInput;
}

}  // namespace platform::input

#pragma once

#include "platform/permissions/DisplayProbe.h"
#include "runner/permissions/PermissionProbes.h"

#include <QString>

namespace runner {

// One short sentence for the user per missing right: what this machine lacks
// and what the user can do. Empty when the right is there.
struct PermissionReasons {
  static QString microphone(MicrophoneState state);
  static QString screenCapture(const platform::DisplayCapabilities& display);
  static QString accessibility(const platform::DisplayCapabilities& display);
};

}  // namespace runner

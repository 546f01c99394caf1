#pragma once

#include "platform/permissions/DisplayProbe.h"

#include <functional>

namespace platform::capture {
class PulseConnection;
}

namespace runner {

// There is no permission to ask for here: what the system lets the process
// do is what it offers. The microphone is "allowed" when a sound server with
// an input answers, the screen when an X display with shared-memory images
// does, synthetic keys when that display has XTEST. Tests swap the probes.
struct PermissionProbes {
  std::function<bool()> microphoneAvailable;
  std::function<platform::DisplayCapabilities()> display;

  static PermissionProbes system(platform::capture::PulseConnection& soundServer);
};

}  // namespace runner

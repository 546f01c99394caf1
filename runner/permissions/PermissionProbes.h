#pragma once

#include "platform/permissions/DisplayProbe.h"

#include <functional>

namespace platform::capture {
class PulseConnection;
}

namespace runner {

enum class MicrophoneState {
  available,
  noSoundServer,  // nothing answers (or the server hangs)
  noMicrophone,   // a server with no input but the speakers' monitor
};

// There is no permission to ask for here: what the system lets the process
// do is what it offers. The microphone is "allowed" when a sound server with
// an input that is not a monitor answers, the screen when an X display with
// shared-memory images does, synthetic keys when that display has XTEST
// (neither in a Wayland session). Tests swap the probes.
struct PermissionProbes {
  std::function<MicrophoneState()> microphone;
  std::function<platform::DisplayCapabilities()> display;

  static PermissionProbes system(platform::capture::PulseConnection& soundServer);
};

}  // namespace runner

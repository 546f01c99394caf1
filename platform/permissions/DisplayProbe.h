#pragma once

#include <QString>

namespace platform {

// What the X display lets this process do. Screen recording needs a display
// with shared-memory images; synthetic keys (dictation's paste) need XTEST.
struct DisplayCapabilities {
  bool connected = false;
  bool sharedMemoryImages = false;  // MIT-SHM
  bool syntheticInput = false;      // XTEST
  int screens = 0;
  int windows = 0;  // top-level windows of the first screen
  QString error;    // why there is no connection
  // A Wayland session: its X server (XWayland) offers MIT-SHM and XTEST, but
  // grabs, key monitors and synthetic keys reach only X11 clients, so both
  // capabilities above are reported missing there.
  bool waylandSession = false;
};

// Opens a short connection to $DISPLAY and asks. Any thread; ~1 ms locally.
DisplayCapabilities probeDisplay();

// XDG_SESSION_TYPE is "wayland" or WAYLAND_DISPLAY is set.
bool isWaylandSession();

}  // namespace platform

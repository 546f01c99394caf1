/*
 * Turns probe results into the sentence shown to the user, or an empty string when nothing is
 * missing. Both display checks go from the broadest obstacle to the narrowest: Wayland session, no
 * connection, missing extension. The first match wins, so with waylandSession true and connected
 * false the user is told to change session, not that no display was found.
 */
#include "runner/permissions/PermissionReasons.h"

namespace runner {

namespace {
const QString kNoDisplay = QStringLiteral("No X display is available. Start the app in an X11 session and try again.");
}  // namespace

QString PermissionReasons::microphone(MicrophoneState state) {
  switch (state) {
    case MicrophoneState::available:
      return {};
    case MicrophoneState::noSoundServer:
      return QStringLiteral("No sound server is running. Start PulseAudio or PipeWire and try again.");
    case MicrophoneState::noMicrophone:
      return QStringLiteral(
          "No microphone found. Connect a microphone or add an input device in the sound settings.");
  }
  // Reached only for a value outside the enum. The switch has no default, so compilers can warn
  // when a new state lacks a sentence.
  return {};
}

QString PermissionReasons::screenCapture(const platform::DisplayCapabilities& display) {
  if (display.waylandSession) {
    return QStringLiteral(
        "Screen capture is not available in a Wayland session. Log in to an X11 session to record the screen.");
  }
  if (!display.connected) return kNoDisplay;
  if (!display.sharedMemoryImages) {
    return QStringLiteral(
        "This X display does not offer shared-memory images (MIT-SHM). Record on a local X11 display.");
  }
  return {};
}

QString PermissionReasons::accessibility(const platform::DisplayCapabilities& display) {
  if (display.waylandSession) {
    return QStringLiteral(
        "The dictation key and pasting are not available in a Wayland session. Log in to an X11 session to use "
        "them.");
  }
  if (!display.connected) return kNoDisplay;
  if (!display.syntheticInput) {
    return QStringLiteral(
        "This X display does not offer synthetic keys (XTEST), which pasting needs. Use an X server with XTEST.");
  }
  return {};
}

}  // namespace runner

/*
 * Builds the probes that ask the real sound server and display, anew on each call. The microphone
 * probe keeps a reference to the sound server, so that must outlive the returned probes and their
 * copies.
 */
#include "runner/permissions/PermissionProbes.h"

#include "platform/capture/PulseConnection.h"
#include "runner/support/RunnerLog.h"

namespace runner {

PermissionProbes PermissionProbes::system(platform::capture::PulseConnection& soundServer) {
  return {[&soundServer] {
            QString error;
            if (soundServer.microphoneSource(&error)) return MicrophoneState::available;
            if (error.isEmpty()) return MicrophoneState::noMicrophone;
            consoleLine(QStringLiteral("🎙️ Sound server unavailable: ") + error);
            return MicrophoneState::noSoundServer;
          },
          [] { return platform::probeDisplay(); }};
}

}  // namespace runner

#pragma once

#include "runner/permissions/PermissionProbes.h"
#include "runner/permissions/PermissionStatus.h"

namespace runner {

// The microphone right and the screen right that system-audio capture needs.
// Thread: main thread (the probes answer at once here; nothing prompts).
class AudioPermissionService {
 public:
  explicit AudioPermissionService(const PermissionProbes& probes) : probes_(probes) {}

  // The screen right as system-audio capture sees it; never `denied`.
  PermissionStatus checkAudioCapturePermission(bool forceRefresh) const;
  bool isMicrophoneAuthorized() const;
  MicrophoneState microphoneState() const;
  bool requestMicrophonePermission() const;

 private:
  const PermissionProbes& probes_;
};

}  // namespace runner

/*
 * Answers permission questions by asking the probes on each call and storing nothing itself; the
 * microphone methods share one reading, while the screen check derives its status from the
 * display's capabilities.
 */
#include "runner/permissions/AudioPermissionService.h"

#include "runner/support/RunnerLog.h"

#include <QThread>

namespace runner {

namespace {
QString text(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

PermissionStatus AudioPermissionService::checkAudioCapturePermission(bool forceRefresh) const {
  consoleLine(QStringLiteral("🔊 Checking screen recording permission for system audio..."));
  // A forced refresh only delays the probe, which runs either way; the main thread blocks for that
  // half second.
  if (forceRefresh) QThread::msleep(500);
  const platform::DisplayCapabilities display = probes_.display();
  PermissionStatus status = PermissionStatus::notDetermined;
  // No connection and a connection without shared-memory images both return notDetermined; only
  // the log tells them apart.
  if (!display.connected) {
    consoleLine(QStringLiteral("❌ Failed to get window list"));
    return status;
  }
  if (display.sharedMemoryImages) status = PermissionStatus::granted;
  consoleLine(QStringLiteral("🔊 Screen recording permission status (via window list): ") + permissionStatusName(status));
  return status;
}

// Every state but available yields false, so a caller that needs the reason must read
// microphoneState().
bool AudioPermissionService::isMicrophoneAuthorized() const { return microphoneState() == MicrophoneState::available; }

MicrophoneState AudioPermissionService::microphoneState() const { return probes_.microphone(); }

bool AudioPermissionService::requestMicrophonePermission() const {
  consoleLine(QStringLiteral("🔊 Requesting microphone permission..."));
  // Nothing to prompt for: the answer is whether an input is there.
  const bool granted = isMicrophoneAuthorized();
  consoleLine(QStringLiteral("🎙️ Microphone permission result: ") + text(granted));
  return granted;
}

}  // namespace runner

#pragma once

#include "runner/channels/MethodChannelHandler.h"
#include "runner/permissions/AudioPermissionService.h"
#include "runner/permissions/PermissionProbes.h"
#include "runner/permissions/ScreenCapturePermissionService.h"

#include <QVariantMap>

namespace runner {

class RunnerSettings;

// Permission checks and requests of the app. Nothing here prompts: the
// answers are what the sound server and the display offer. No method
// answers with an error. Thread: main thread.
class PermissionsChannel : public MethodChannelHandler {
 public:
  // A settings command (a list: program, arguments) run with the pane type
  // ("microphone", "screenCapture", "accessibility") as its last argument
  // when the app asks to open the system's settings; none set: only a line.
  static constexpr const char* kOpenSettingsCommandKey = "permissions.openSettingsCommand";

  PermissionsChannel(const engine::BinaryMessenger::Endpoint& messenger, RunnerSettings& settings,
                     PermissionProbes probes);

 private:
  QVariantMap permissionMap(bool withSystemAudioCheck);
  void openSystemSettings(const QVariant& arguments);

  RunnerSettings& settings_;
  PermissionProbes probes_;
  AudioPermissionService audio_;
  ScreenCapturePermissionService screen_;
};

}  // namespace runner

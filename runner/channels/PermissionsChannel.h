#pragma once

#include "runner/channels/MethodChannelHandler.h"
#include "runner/permissions/AudioPermissionService.h"
#include "runner/permissions/PermissionProbes.h"
#include "runner/permissions/ScreenCapturePermissionService.h"

#include <QObject>
#include <QThreadPool>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace runner {

class RunnerSettings;

// Permission checks and requests of the app. Nothing here prompts: the
// answers are what the sound server and the display offer; the permission
// map carries "details", one sentence per missing right. No method answers
// with an error. Thread: main thread; the microphone probe, which waits
// on the sound server (at most its reply time-out), runs on a worker of the
// channel, so a hung server never freezes the window.
class PermissionsChannel : public MethodChannelHandler {
 public:
  // A settings command (a list: program, arguments) run with the pane type
  // ("microphone", "screenCapture", "accessibility") as its last argument
  // when the app asks to open the system's settings. None set: the
  // microphone opens the desktop's sound settings when a known program is on
  // PATH; otherwise the answer says what to install or do.
  static constexpr const char* kOpenSettingsCommandKey = "permissions.openSettingsCommand";

  PermissionsChannel(const engine::BinaryMessenger::Endpoint& messenger, RunnerSettings& settings,
                     PermissionProbes probes);
  ~PermissionsChannel() override;

 private:
  // Probes the microphone on the worker, then answers on the main thread
  // with what `answer` makes while the services see that state.
  void answerWithMicrophone(const engine::MethodResult& result, std::function<QVariant()> answer);
  QVariantMap permissionMap(bool withSystemAudioCheck);
  QVariantMap openSystemSettings(const QVariant& arguments);

  RunnerSettings& settings_;
  PermissionProbes probes_;
  std::function<MicrophoneState()> probeMicrophone_;
  std::optional<MicrophoneState> microphoneNow_;
  std::vector<std::pair<engine::MethodResult, std::function<QVariant()>>> waitingForMicrophone_;
  QThreadPool microphoneWorker_;
  QObject mainThread_;
  AudioPermissionService audio_;
  ScreenCapturePermissionService screen_;
};

}  // namespace runner

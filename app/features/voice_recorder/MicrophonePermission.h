#pragma once

#include "engine/BinaryMessenger.h"

#include <QCoroTask>

namespace app {

// The voice recorder's microphone check against the runner's permissions
// channel: granted only when "checkPermissions" answers "microphone": true;
// a failed call counts as not granted. UI thread only.
class MicrophonePermission {
 public:
  static QCoro::Task<bool> checkMicrophonePermission(const engine::BinaryMessenger::Endpoint& messenger);
};

}  // namespace app

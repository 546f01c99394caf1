#pragma once

#include "engine/BinaryMessenger.h"
#include "native/NativeReply.h"
#include "native/PermissionsCheck.h"

#include <QCoroTask>

#include <optional>

namespace app {

// The runner's permissions channel.
class PermissionsChannel {
 public:
  explicit PermissionsChannel(const engine::BinaryMessenger::Endpoint& messenger);

  // "checkPermissions": none when the call failed, the answer is not a map
  // or its "microphone" entry is something other than a boolean.
  QCoro::Task<std::optional<PermissionsCheck>> checkPermissions() const;
  // "checkPermissionsWithRefresh": the same answer as checkPermissions.
  QCoro::Task<std::optional<PermissionsCheck>> checkPermissionsWithRefresh() const;
  // "checkScreenCapturePermissionSimple": none when the call failed or the
  // answer is not a boolean; false for an empty answer.
  QCoro::Task<std::optional<bool>> checkScreenCapturePermissionSimple() const;
  // "requestMicrophonePermission", "requestScreenCapturePermission",
  // "forceRefreshScreenCapturePermission": the runner's bool, none as above.
  QCoro::Task<std::optional<bool>> requestMicrophonePermission() const;
  QCoro::Task<std::optional<bool>> requestScreenCapturePermission() const;
  QCoro::Task<std::optional<bool>> forceRefreshScreenCapturePermission() const;
  // "openSystemSettings" {"type": type}: none when the settings opened,
  // else what the user can do instead (the runner's "message").
  QCoro::Task<std::optional<QString>> openSystemSettings(QString type) const;

 private:
  QCoro::Task<std::optional<PermissionsCheck>> readCheck(QString method) const;
  QCoro::Task<std::optional<bool>> askBoolean(QString method) const;

  const engine::BinaryMessenger::Endpoint& messenger_;
};

}  // namespace app

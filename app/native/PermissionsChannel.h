#pragma once

#include "engine/BinaryMessenger.h"
#include "native/PermissionsCheck.h"

#include <QCoroTask>

#include <optional>

namespace app {

// The runner's permissions channel.
class PermissionsChannel {
 public:
  explicit PermissionsChannel(const engine::BinaryMessenger::Endpoint& messenger);

  // "checkPermissions": none when the call failed or the answer is not a map.
  QCoro::Task<std::optional<PermissionsCheck>> checkPermissions() const;
  // "checkScreenCapturePermissionSimple": none when the call failed or the
  // answer is not a boolean; false for an empty answer.
  QCoro::Task<std::optional<bool>> checkScreenCapturePermissionSimple() const;

 private:
  const engine::BinaryMessenger::Endpoint& messenger_;
};

}  // namespace app

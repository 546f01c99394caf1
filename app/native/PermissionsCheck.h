#pragma once

#include <optional>

namespace app {

// The runner's "checkPermissions" answer; a key it did not send, or sent as
// something other than a boolean, is none.
struct PermissionsCheck {
  std::optional<bool> microphone;
  std::optional<bool> screenCapture;
};

}  // namespace app

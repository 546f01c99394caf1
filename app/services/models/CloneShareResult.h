#pragma once

#include "services/models/CloneShareStatus.h"

#include <QString>

#include <optional>

namespace app {

// One clone-share import's result, made by the service and owned by the caller.
struct CloneShareResult {
  CloneShareStatus status = CloneShareStatus::error;
  std::optional<QString> resourceName;
  std::optional<QString> resourceId;  // the imported file, the one the router opens
  std::optional<QString> message;     // why it failed

  bool imported() const {
    return status == CloneShareStatus::success || status == CloneShareStatus::alreadyImported;
  }
};

}  // namespace app

#pragma once

#include "services/models/File.h"

#include <QString>

#include <optional>

namespace app {

// The service's answer to the end of an upload: the new library file.
struct FinalizeUploadResponse {
  bool success = true;  // an answer without the flag counts as success
  File file;
  std::optional<QString> message;
};

}  // namespace app

#pragma once

#include <QString>

#include <optional>

namespace app {

// What the import dialog of a shared copy closes with.
struct CloneShareResult {
  std::optional<QString> resourceId;  // the imported file's id
  QString status;
};

}  // namespace app

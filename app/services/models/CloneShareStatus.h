#pragma once

#include <QString>

namespace app {

// The outcome of one clone-share import.
enum class CloneShareStatus {
  success,          // at least one new copy
  alreadyImported,  // accepted, but the file is already in the library
  invalidToken,     // 400
  emailMismatch,    // 403: shared with another address
  notFound,         // 404
  error,            // anything else
};

QString cloneShareStatusName(CloneShareStatus status);

}  // namespace app

#pragma once

#include "features/upload/ImportStatus.h"

#include <QString>

namespace app {

// One link import in progress.
struct ImportData {
  QString fileId;    // the file record the import becomes ("temp_<ms>" until the service answers)
  QString folderId;  // where it goes
  ImportStatus status = ImportStatus::initiating;

  friend bool operator==(const ImportData&, const ImportData&) = default;
};

}  // namespace app

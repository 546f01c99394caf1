#pragma once

#include "features/upload/ImportStatus.h"

#include <QDateTime>
#include <QString>

namespace app {

// One link import in progress.
struct ImportData {
  QString fileId;    // the file record the import becomes ("temp_<ms>" until the service answers)
  QString folderId;  // where it goes
  ImportStatus status = ImportStatus::initiating;
  QString fileName;  // guessed from the link, then the service's
  QString url;       // the link being imported
  QDateTime createdAt;

  friend bool operator==(const ImportData&, const ImportData&) = default;
};

}  // namespace app

#pragma once

#include "services/RequestStatus.h"
#include "services/models/File.h"

#include <QList>
#include <QString>

namespace app {

// The file list the sidebar shows: pages of one folder, a search answer or
// the shared items. Replaced whole on every change.
struct FileState {
  QList<File> data;  // in display order
  RequestStatus status = RequestStatus::idle;
  QString error;  // empty when fine
  qint64 currentPage = 1;
  bool hasMore = true;
  qint64 totalCount = 0;
};

}  // namespace app

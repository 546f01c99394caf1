#pragma once

#include "services/models/File.h"

#include <QList>

namespace app {

// One page of a file listing or search.
struct FileListResult {
  QList<File> files;
  qint64 totalCount = 0;
  qint64 currentPage = 1;
  bool hasNextPage = false;
};

}  // namespace app

#pragma once

#include "services/models/File.h"

#include <QList>

namespace app {

// A team's first Recents page as the start-up cache gives it back.
struct CachedFileListState {
  QList<File> files;
  qint64 currentPage = 1;
  bool hasMore = false;
  qint64 totalCount = 0;  // the number of cached files when the meta has none
};

}  // namespace app

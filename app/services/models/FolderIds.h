#pragma once

#include <QString>

namespace app {

// The fixed folder ids beside the team folders' own.
struct FolderIds {
  static inline const QString recents = QStringLiteral("recents");      // what no open folder stands for
  static inline const QString privateFolder = QStringLiteral("private");  // the user's own recordings
  static inline const QString shared = QStringLiteral("shared");        // items shared with the user
  static inline const QString favorites = QStringLiteral("favorites");  // a pending-item filter only
};

}  // namespace app

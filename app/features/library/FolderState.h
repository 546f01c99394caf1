#pragma once

#include "services/models/Folder.h"

#include <QList>
#include <QString>

namespace app {

// The folders of the user's team. No load status: progress shows only
// through notifications, failures through `error`.
struct FolderState {
  QList<Folder> data;
  QString error;  // empty when fine
};

}  // namespace app

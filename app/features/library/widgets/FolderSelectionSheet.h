#pragma once

#include "services/models/File.h"

#include <QStringList>

#include <QCoroTask>

class QWidget;

namespace app {

class LibraryProvider;
class TeamProvider;

// The file list's way into the move-to-folder dialog (rows' "Move to folder"
// and the batch move); on the desktop it is the dialog itself.
struct FolderSelectionSheet {
  static QCoro::Task<> show(QWidget* context, File file, QStringList selectedFileIds,
                            LibraryProvider& library, const TeamProvider& teams);
};

}  // namespace app

/*
 * Passes the move request on to the desktop dialog's show() and resolves when that dialog has
 * closed, which can be before the moves are done.
 */
#include "features/library/widgets/FolderSelectionSheet.h"

#include "features/library/widgets/DesktopFolderSelectionDialog.h"

namespace app {

QCoro::Task<> FolderSelectionSheet::show(QWidget* context, File file, QStringList selectedFileIds,
                                         LibraryProvider& library, const TeamProvider& teams) {
  auto dialog = DesktopFolderSelectionDialog::show(context, std::move(file), std::move(selectedFileIds), library, teams);
  co_await dialog;
}

}  // namespace app

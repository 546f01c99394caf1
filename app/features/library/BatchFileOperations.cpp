/*
 * Runs the move and delete actions on a list of selected ids, leaving the requests to the library.
 * moveToFolder opens the folder sheet, then leaves selection mode and reloads; confirmAndDelete
 * asks first and, on a yes, starts deleteFiles and returns without waiting. The coroutines take
 * the ids by value, so the list lives in their frame across every wait, while the library and the
 * teams are references that must outlive the run. The context widget may go away during a wait, so
 * it is watched through a QPointer.
 */
#include "features/library/BatchFileOperations.h"

#include "features/library/LibraryProvider.h"
#include "widgets/DialogBody.h"
#include "features/library/widgets/FolderSelectionSheet.h"
#include "features/team/TeamProvider.h"
#include "utils/Logger.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/ShowToast.h"

#include <QLabel>
#include <QPointer>

#include <exception>

namespace app {
namespace {

Logger& log() {
  static Logger logger(QStringLiteral("BatchFileOperations"));
  return logger;
}

// Only exactly 1 is singular: 0 gives "files".
QString noun(qsizetype count) { return count == 1 ? QStringLiteral("file") : QStringLiteral("files"); }

}  // namespace

QCoro::Task<> BatchFileOperations::moveToFolder(QWidget* context, LibraryProvider& library, const TeamProvider& teams,
                                                QStringList selectedIds) {
  if (selectedIds.isEmpty()) co_return;
  // Collected in the library's order, not in the order of selection, so chosen.first() is the
  // topmost selected file of the list.
  QList<File> chosen;
  for (const File& file : library.files().data) {
    if (selectedIds.contains(file.id)) chosen << file;
  }
  if (chosen.isEmpty()) co_return;  // none is listed any more
  QPointer<QWidget> view(context);
  auto dialog = FolderSelectionSheet::show(context, chosen.first(), selectedIds, library, teams);
  co_await dialog;
  // With the view gone, neither selection mode nor the list is touched any more.
  if (!view) co_return;
  // Runs however the sheet was closed, since its result is not looked at.
  library.exitSelectionMode();
  auto reloading = reload(library, teams);
  co_await reloading;
}

QCoro::Task<> BatchFileOperations::confirmAndDelete(QWidget* context, LibraryProvider& library,
                                                    const TeamProvider& teams, QStringList selectedIds) {
  if (selectedIds.isEmpty()) co_return;
  const QString word = noun(selectedIds.size());
  auto* text = DialogBody::line(QStringLiteral("This will delete %1 %2. This action cannot be undone.")
                                    .arg(selectedIds.size())
                                    .arg(word),
                                QStringLiteral("deleteConfirmText"));
  auto* cancel = new DesktopModalCancelButton;
  cancel->setObjectName(QStringLiteral("deleteCancelButton"));
  auto* confirm = new DesktopModalActionButton(QStringLiteral("Delete"));
  confirm->setObjectName(QStringLiteral("deleteConfirmButton"));
  confirm->setDestructive(true);
  // The true handed over here is what the awaited dialog returns below.
  confirm->setOnPressed([confirm] { DialogRoute::pop(confirm, true); });
  DesktopModal::ShowOptions options;
  options.icon = Glyph::trash;
  QPointer<QWidget> view(context);
  auto asking = DesktopModal::show(context, QStringLiteral("Delete ") + word, text, {cancel, confirm}, options);
  const QVariant answer = co_await asking;
  // An answer without a value converts to false and deletes nothing. Nobody receives the outcome
  // of the started task, so deleteFiles has to catch and report its own failures.
  if (answer.toBool()) deleteFiles(view, library, teams, selectedIds);  // not awaited
}

QCoro::Task<> BatchFileOperations::deleteFiles(QWidget* context, LibraryProvider& library, const TeamProvider& teams,
                                               QStringList selectedIds) {
  QPointer<QWidget> view(context);
  const int count = int(selectedIds.size());
  const QString word = noun(count);
  try {
    // Leaving selection mode cannot change what gets deleted, because selectedIds is this
    // coroutine's own copy.
    library.exitSelectionMode();
    showToast(view, QStringLiteral("Deleting %1 %2...").arg(count).arg(word), {.icon = Glyph::trash});
    auto deleting = library.deleteFiles(selectedIds);
    const int succeeded = co_await deleting;
    if (!view) co_return;
    // A full success ends here without a reload; only a shortfall fetches the list again.
    if (succeeded == count) {
      showToast(view, deletedMessage(succeeded, count), {.icon = Glyph::checkCircleSolid});
      co_return;
    }
    showToast(view, deletedMessage(succeeded, count),
              succeeded == 0 ? ToastOptions{.icon = Glyph::crossCircleThick, .isError = true}
                             : ToastOptions{.icon = Glyph::warning});
    auto reloading = reload(library, teams);
    co_await reloading;
  } catch (const std::exception& e) {
    log().severe(QStringLiteral("❌ Deleting files failed"), QString::fromUtf8(e.what()));
    if (view) showToast(view, QStringLiteral("Failed to delete files"), {.isError = true});
  }
}

// The full match is tested first, so 0 of 0 reads "0 files deleted" and not as a failure. 1 of 1
// gives "1 file deleted", 3 of 5 gives "3 of 5 files deleted". The last form can always say
// "files", as a partial result needs a count of at least 2.
QString BatchFileOperations::deletedMessage(int succeeded, int count) {
  if (succeeded == count) return QStringLiteral("%1 %2 deleted").arg(count).arg(noun(count));
  if (succeeded == 0) return QStringLiteral("Failed to delete files");
  return QStringLiteral("%1 of %2 files deleted").arg(succeeded).arg(count);
}

// Team and folder are read when the reload starts, so a switch made during the wait before it is
// respected.
QCoro::Task<> BatchFileOperations::reload(LibraryProvider& library, const TeamProvider& teams) {
  auto fetching = library.fetchFiles(teams.selectedTeamId(), library.currentFolderId());
  co_await fetching;
}

}  // namespace app

/*
 * Turns one state of the library into the view and rows the sidebar should show, keeping nothing
 * between calls. Control starts in make, which hides files that are still importing, picks the
 * view from what is left, and filters pending items, uploads and imports by the open folder only
 * when that view is the list. The order matters, because the view is chosen from the files that
 * remain visible, not from the library's raw list.
 */
#include "features/library/desktop/SidebarListPlan.h"

#include "services/models/FolderIds.h"

#include <QSet>

namespace app {

SidebarListPlan SidebarListPlan::make(const Inputs& inputs) {
  // Stands in for a null inputs.files, so the rest of make can read status, data and hasMore
  // without further checks.
  static const FileState kNone;
  const FileState& state = inputs.files ? *inputs.files : kNone;
  SidebarListPlan plan;
  plan.files = visibleFiles(state.data, inputs.imports);
  plan.view = viewFor(state.status, inputs.isRefreshing, !plan.files.isEmpty());
  plan.emptyState = emptyStateFor(inputs.openFolderId, inputs.searchQuery);
  // Only an empty plan.files gets here, as one visible file already forces the list. The other row
  // lists stay empty and showsLoadMore stays false, while emptyState is filled in for every view.
  if (plan.view != View::list) {
    plan.files.clear();
    return plan;
  }
  plan.pendingItems = pendingItemsFor(inputs.pendingItems, inputs.openFolderId);
  plan.uploads = uploadsFor(inputs.uploads, inputs.openFolderId);
  plan.imports = importsFor(inputs.imports, inputs.openFolderId);
  plan.showsLoadMore = inputs.isLoadingMore && state.hasMore;
  return plan;
}

QList<File> SidebarListPlan::visibleFiles(const QList<File>& files, const QList<ImportData>& imports) {
  // Returning the list as it is keeps Qt's implicit sharing, so nothing is copied. Otherwise a new
  // list is built in the same order: files a, b, c with an import for b give a, c.
  if (imports.isEmpty()) return files;
  QSet<QString> importing;
  for (const ImportData& i : imports) importing.insert(i.fileId);
  QList<File> visible;
  visible.reserve(files.size());
  for (const File& f : files) {
    if (!importing.contains(f.id)) visible << f;
  }
  return visible;
}

SidebarListPlan::View SidebarListPlan::viewFor(RequestStatus status, bool isRefreshing, bool hasVisibleFiles) {
  // A refresh keeps the list even with no files. Without files or a refresh, every status other
  // than idle and pending counts as empty.
  if (hasVisibleFiles || isRefreshing) return View::list;
  const bool loading = status == RequestStatus::idle || status == RequestStatus::pending;
  return loading ? View::loading : View::empty;
}

SidebarListPlan::EmptyState SidebarListPlan::emptyStateFor(const QString& openFolderId, const QString& searchQuery) {
  // A search wins over the folder, so an empty result in the shared folder still shows the search
  // text.
  if (!searchQuery.isEmpty()) {
    return {QStringLiteral("No files found"), QStringLiteral("Try adjusting your search terms"), true};
  }
  if (openFolderId == FolderIds::privateFolder) {
    return {QStringLiteral("No recordings yet"), QStringLiteral("Your personal unfiled recordings will appear here"), false};
  }
  if (openFolderId == FolderIds::shared) {
    return {QStringLiteral("Nothing shared with you yet"),
            QStringLiteral("Files shared by your team members will appear here"), false};
  }
  return {QStringLiteral("No recordings yet"), QString(), false};
}

bool SidebarListPlan::listsEveryFolder(const QString& openFolderId) {
  return openFolderId == FolderIds::recents || openFolderId == FolderIds::favorites;
}

QList<PendingItem> SidebarListPlan::pendingItemsFor(const QList<PendingItem>& items, const QString& openFolderId) {
  // These two folders never list pending items, even one whose folderId matches. Uploads and
  // imports have no such exception and go by folderId alone.
  if (openFolderId == FolderIds::shared || openFolderId == FolderIds::privateFolder) return {};
  const bool all = listsEveryFolder(openFolderId);
  QList<PendingItem> shown;
  for (const PendingItem& item : items) {
    if (item.state == PendingItemState::completed) continue;
    if (all || item.folderId == openFolderId) shown << item;
  }
  return shown;
}

QList<UploadData> SidebarListPlan::uploadsFor(const QList<UploadData>& uploads, const QString& openFolderId) {
  if (listsEveryFolder(openFolderId)) return uploads;
  QList<UploadData> shown;
  for (const UploadData& u : uploads) {
    if (u.folderId == openFolderId) shown << u;
  }
  return shown;
}

QList<ImportData> SidebarListPlan::importsFor(const QList<ImportData>& imports, const QString& openFolderId) {
  if (listsEveryFolder(openFolderId)) return imports;
  QList<ImportData> shown;
  for (const ImportData& i : imports) {
    if (i.folderId == openFolderId) shown << i;
  }
  return shown;
}

}  // namespace app

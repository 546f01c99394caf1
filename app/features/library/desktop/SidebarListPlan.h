#pragma once

#include "features/library/FileState.h"
#include "features/upload/ImportData.h"
#include "features/upload/UploadData.h"
#include "services/models/PendingItem.h"

#include <QList>
#include <QString>

namespace app {

// What the sidebar's list shows for one state of the library: the view
// (loading, empty, list), and in the list the pending items, upload rows,
// import rows and file rows of the open folder, in that order.
struct SidebarListPlan {
  enum class View { loading, empty, list };

  struct EmptyState {
    QString title;
    QString line;  // empty: none
    bool isSearch = false;  // the search badge instead of the folder's
    friend bool operator==(const EmptyState&, const EmptyState&) = default;
  };

  struct Inputs {
    const FileState* files = nullptr;
    QList<PendingItem> pendingItems;  // the library's order
    QList<UploadData> uploads;
    QList<ImportData> imports;
    QString openFolderId;
    QString searchQuery;
    bool isRefreshing = false;
    bool isLoadingMore = false;
  };

  View view = View::loading;
  QList<File> files;  // visible files
  QList<PendingItem> pendingItems;
  QList<UploadData> uploads;
  QList<ImportData> imports;
  bool showsLoadMore = false;
  EmptyState emptyState;

  static SidebarListPlan make(const Inputs& inputs);

  // The parts, each on its own.
  // An import in progress is shown only by its import row.
  static QList<File> visibleFiles(const QList<File>& files, const QList<ImportData>& imports);
  static View viewFor(RequestStatus status, bool isRefreshing, bool hasVisibleFiles);
  static EmptyState emptyStateFor(const QString& openFolderId, const QString& searchQuery);
  static QList<PendingItem> pendingItemsFor(const QList<PendingItem>& items, const QString& openFolderId);
  static QList<UploadData> uploadsFor(const QList<UploadData>& uploads, const QString& openFolderId);
  static QList<ImportData> importsFor(const QList<ImportData>& imports, const QString& openFolderId);
  // Recents and the favourites filter list what belongs to any folder.
  static bool listsEveryFolder(const QString& openFolderId);
};

}  // namespace app

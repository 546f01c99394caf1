#pragma once

#include "features/library/FileState.h"
#include "features/library/FolderState.h"
#include "features/library/LibraryViewState.h"
#include "features/pending/PendingItemStore.h"
#include "features/upload/FileArrivals.h"
#include "services/FileSystemService.h"
#include "services/StartupCacheService.h"
#include "services/models/PendingItem.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace app {

class ApiClient;
class Preferences;

// The one state holder of the library: the shown file list, the team's
// folders and the open folder; it owns the desktop view modes
// (LibraryViewState) and the pending items (PendingItemStore) and passes on
// their changes. Emits changed() whenever it notifies its listeners. No
// operation raises but where noted: failures become the states' error texts.
class LibraryProvider : public QObject, public FileArrivals {
  Q_OBJECT

 public:
  // The view modes and the pending items are kept in `preferences`, which
  // outlives the holder, as does `apiClient` (required: a null one raises
  // std::invalid_argument).
  LibraryProvider(Preferences& preferences, ApiClient* apiClient, QObject* parent = nullptr);
  ~LibraryProvider() override;

  // --- file list ---
  struct FetchOptions {
    bool forceRefresh = false;
    int page = 1;  // above 1: a load-more; other than 1: appends
    QString searchQuery;
    bool silent = false;  // page 1 without showing the pending status
  };

  const FileState& files() const { return files_; }
  void setFiles(FileState state);
  QCoro::Task<> fetchFiles(QString teamId, QString folderId, FetchOptions options);
  QCoro::Task<> fetchFiles(QString teamId, QString folderId);  // page 1
  QCoro::Task<> ensureFilesLoaded(QString teamId, QString folderId);
  void clearInitialFetchTracking();
  const QSet<QString>& initialFetchKeys() const { return initialFetchKeys_; }
  // Fills Recents from the start-up cache; true when it did.
  QCoro::Task<bool> hydrateRecentsFromCache(QString teamId);
  QCoro::Task<bool> hydrateRecentsFromStaleCache(QString teamId);
  // Puts the file first unless a folder is open that is not its parent.
  void addFile(const File& file) override;
  void addFileDirectly(const File& file) override;
  // The file goes first, in place of any entry with its id.
  void replaceFile(const File& file);
  QCoro::Task<> refreshSpecificFile(QString fileId);
  void updateFile(const QString& fileId, const QString& newName);
  void removeFile(const QString& fileId);
  QCoro::Task<bool> moveFile(QString fileId, QString folderId, QString teamId);
  // One after the other; how many moved. A raised move counts as not moved.
  QCoro::Task<int> moveFiles(QStringList fileIds, QString folderId, QString teamId);
  // The list changes first, then the service is asked; true when it agreed.
  // They raise when the request itself raised.
  QCoro::Task<bool> renameFile(QString fileId, QString newName);
  QCoro::Task<bool> deleteFile(QString fileId);
  // One after the other, each taken off the list first; how many the service
  // deleted. A raised request counts as not deleted.
  QCoro::Task<int> deleteFiles(QStringList fileIds);

  // --- folders ---
  const FolderState& folders() const { return folders_; }
  void setFolders(QList<Folder> folders);
  QCoro::Task<> fetchFoldersByTeam(QString teamId);
  QCoro::Task<> createFolder(QString teamId, QString name);
  QCoro::Task<bool> renameFolder(QString folderId, QString newName, QString teamId);
  QCoro::Task<bool> deleteFolder(QString folderId, QString teamId);
  const std::optional<Folder>& selectedFolder() const { return selectedFolder_; }
  // Loads nothing: callers follow it with fetchFiles or loadFolderContents.
  void setSelectedFolder(std::optional<Folder> folder);
  QCoro::Task<> loadFolderContents(QString teamId, std::optional<Folder> folder);
  // The open folder's id, or "recents".
  QString currentFolderId() const;

  // --- view modes (LibraryViewState) ---
  LibraryViewState& viewState() { return view_; }
  const LibraryViewState& viewState() const { return view_; }
  const std::optional<QString>& selectedFileId() const { return view_.selectedFileId(); }
  std::optional<qint64> initialTimestamp() const { return view_.initialTimestamp(); }  // whole seconds
  bool isShowingSettings() const { return view_.isShowingSettings(); }
  bool isFullScreen() const { return view_.isFullScreen(); }
  bool isLoadingMore() const { return isLoadingMore_; }
  bool isCompactMode() const { return view_.isCompactMode(); }
  bool isSelectionMode() const { return view_.isSelectionMode(); }
  const QStringList& selectedFileIds() const { return view_.selectedFileIds(); }  // in the order chosen
  bool isAskAIMode() const { return view_.isAskAIMode(); }

  void setSelectedFileId(std::optional<QString> fileId, std::optional<qint64> initialTimestamp = std::nullopt) {
    view_.setSelectedFileId(std::move(fileId), initialTimestamp);
  }
  void showSettings(QString route = QString()) { view_.showSettings(std::move(route)); }
  void hideSettings() { view_.hideSettings(); }
  void setFullScreen(bool on) { view_.setFullScreen(on); }
  void exitFullScreen() { view_.exitFullScreen(); }
  void enterSelectionMode() { view_.enterSelectionMode(); }
  void exitSelectionMode() { view_.exitSelectionMode(); }
  void toggleFileSelection(const QString& fileId) { view_.toggleFileSelection(fileId); }
  bool isFileSelected(const QString& fileId) const { return view_.isFileSelected(fileId); }
  void enterAskAIMode() { view_.enterAskAIMode(); }
  void exitAskAIMode() { view_.exitAskAIMode(); }
  void toggleCompactMode() { view_.toggleCompactMode(); }
  // Sign-out: lists, folders, selection and pending items.
  void clearData();

  // --- pending items (PendingItemStore) ---
  using PendingItemUpdate = PendingItemStore::PendingItemUpdate;
  using PendingItemRekey = PendingItemStore::PendingItemRekey;

  PendingItemStore& pendingItemStore() { return pending_; }
  const PendingItemStore& pendingItemStore() const { return pending_; }
  QList<PendingItem> pendingItems() const { return pending_.pendingItems(); }
  std::optional<PendingItem> getPendingItem(const QString& id) const { return pending_.getPendingItem(id); }
  void addPendingItem(const PendingItem& item) { pending_.addPendingItem(item); }
  void updatePendingItemState(const QString& id, PendingItemState state, const PendingItemUpdate& update = {}) {
    pending_.updatePendingItemState(id, state, update);
  }
  void updatePendingItemFileId(const PendingItemRekey& rekey) { pending_.updatePendingItemFileId(rekey); }
  void updateActiveRecordingDuration(std::chrono::microseconds duration, std::optional<QString> id = std::nullopt) {
    pending_.updateActiveRecordingDuration(duration, std::move(id));
  }
  void incrementPendingItemRetryCount(const QString& id) { pending_.incrementPendingItemRetryCount(id); }
  void confirmLateUpload(const QString& id) { pending_.confirmLateUpload(id); }
  void removePendingItem(const QString& id) { pending_.removePendingItem(id); }
  QList<PendingItem> getPendingItemsForFolder(const QString& folderId) const {
    return pending_.getPendingItemsForFolder(folderId);
  }
  QCoro::Task<> initialization() const { return pending_.initialization(); }
  bool hasProcessingCheck(const QString& id) const { return pending_.hasProcessingCheck(id); }

  static constexpr int kProcessingAttempts = PendingItemStore::kProcessingAttempts;
  static constexpr std::chrono::seconds kFirstProcessingWait = PendingItemStore::kFirstProcessingWait;

 signals:
  void changed();

 private:
  void notify();
  QCoro::Task<bool> hydrateRecents(QString teamId, bool ignoreAge);
  void dropDuplicateFiles();
  // Create, rename and delete: the change, then the folders reloaded. texts:
  // the success line, the failure text and the error line.
  QCoro::Task<bool> runFolderChange(QString teamId, std::function<QCoro::Task<bool>()> change, QStringList texts);
  // Each id in turn; how many were accepted. A raise is logged with
  // failureLine (id, error) and counts as refused.
  QCoro::Task<int> runEach(QStringList fileIds, std::function<QCoro::Task<bool>(QString)> one, QString failureLine);

  FileSystemService fileSystem_;
  StartupCacheService startupCache_;  // the first Recents page of each team
  FileState files_;
  FolderState folders_;
  std::optional<Folder> selectedFolder_;
  bool isLoadingMore_ = false;
  QSet<QString> initialFetchKeys_;
  LibraryViewState view_;
  PendingItemStore pending_;
};

}  // namespace app

#pragma once

#include "features/library/FileState.h"
#include "features/library/FolderState.h"
#include "services/FileSystemService.h"
#include "services/models/PendingItem.h"
#include "utils/ClockTimer.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace app {

class ApiClient;

// The one state holder of the library: the shown file list, the team's
// folders, the open folder and recording, the desktop view modes, and the
// pending items (kept across restarts under "pending_items") with their
// processing checks. Emits changed() whenever it notifies its listeners.
// No operation raises: failures become the states' error texts.
class LibraryProvider : public QObject {
  Q_OBJECT

 public:
  // Without a client the app-wide one serves.
  explicit LibraryProvider(ApiClient* apiClient = nullptr, QObject* parent = nullptr);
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
  void addFile(const File& file);
  void addFileDirectly(const File& file);
  // The file goes first, in place of any entry with its id.
  void replaceFile(const File& file);
  QCoro::Task<> refreshSpecificFile(QString fileId);
  void updateFile(const QString& fileId, const QString& newName);
  void removeFile(const QString& fileId);
  QCoro::Task<bool> moveFile(QString fileId, QString folderId, QString teamId);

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

  // --- view modes ---
  const std::optional<QString>& selectedFileId() const { return selectedFileId_; }
  std::optional<qint64> initialTimestamp() const { return initialTimestamp_; }  // whole seconds
  bool isShowingSettings() const { return isShowingSettings_; }
  bool isFullScreen() const { return isFullScreen_; }
  bool isLoadingMore() const { return isLoadingMore_; }
  bool isCompactMode() const { return isCompactMode_; }
  bool isSelectionMode() const { return isSelectionMode_; }
  const QStringList& selectedFileIds() const { return selectedFileIds_; }  // in the order chosen
  bool isAskAIMode() const { return isAskAIMode_; }

  void setSelectedFileId(std::optional<QString> fileId, std::optional<qint64> initialTimestamp = std::nullopt);
  void showSettings();
  void hideSettings();
  void setFullScreen(bool on);
  void exitFullScreen();
  void enterSelectionMode();
  void exitSelectionMode();
  void toggleFileSelection(const QString& fileId);
  bool isFileSelected(const QString& fileId) const { return selectedFileIds_.contains(fileId); }
  void enterAskAIMode();
  void exitAskAIMode();
  void toggleCompactMode();
  // Sign-out: lists, folders, selection and pending items.
  void clearData();

  // --- pending items ---
  struct PendingItemUpdate {
    std::optional<QString> error;
    std::optional<QString> localBackupPath;
    std::optional<double> progress;
    std::optional<std::chrono::microseconds> recordingDuration;
    std::optional<QString> segmentBackupId;
  };
  struct PendingItemRekey {
    QString realId;
    QString teamId;
    QString folderId;
    std::optional<QString> tempFileId;
    std::optional<QString> localBackupPath;
    std::optional<QString> segmentBackupId;
  };

  // A copy, in insertion order.
  QList<PendingItem> pendingItems() const { return pendingItems_; }
  std::optional<PendingItem> getPendingItem(const QString& id) const;
  void addPendingItem(const PendingItem& item);
  // Moving to processing (again) starts the processing checks at the first wait.
  void updatePendingItemState(const QString& id, PendingItemState state, const PendingItemUpdate& update = {});
  // Gives a recording's item its real file id.
  void updatePendingItemFileId(const PendingItemRekey& rekey);
  // Every tick of the recording clock: no persist, no log.
  void updateActiveRecordingDuration(std::chrono::microseconds duration, std::optional<QString> id = std::nullopt);
  void incrementPendingItemRetryCount(const QString& id);
  void removePendingItem(const QString& id);
  // Newest first.
  QList<PendingItem> getPendingItemsForFolder(const QString& folderId) const;
  // Completes once the stored items are restored (the constructor does it).
  QCoro::Task<> initialization() const;
  bool hasProcessingCheck(const QString& id) const;

  static constexpr int kProcessingAttempts = 3;
  static constexpr std::chrono::seconds kFirstProcessingWait{3};

 signals:
  void changed();

 private:
  void notify();
  QCoro::Task<bool> hydrateRecents(QString teamId, bool ignoreAge);
  void dropDuplicateFiles();
  // Create, rename and delete: the change, then the folders reloaded. texts:
  // the success line, the failure text and the error line.
  QCoro::Task<bool> runFolderChange(QString teamId, std::function<QCoro::Task<bool>()> change, QStringList texts);

  void loadCompactModePreference();
  void restorePendingItems();
  void persistPendingItems();
  qsizetype pendingIndexOf(const QString& id) const;
  void storePendingItem(const PendingItem& item);
  void finalizeMatchingPendingItems(const QList<File>& files);
  void scheduleProcessingCheck(const QString& id, int attempt);
  QCoro::Task<> runProcessingCheck(QString id, int attempt);
  void cancelProcessingTimer(const QString& id);
  void cancelAllProcessingTimers();

  FileSystemService fileSystem_;
  FileState files_;
  FolderState folders_;
  std::optional<Folder> selectedFolder_;
  std::optional<QString> selectedFileId_;
  std::optional<qint64> initialTimestamp_;
  bool isShowingSettings_ = false;
  bool isFullScreen_ = false;
  bool isLoadingMore_ = false;
  bool isCompactMode_ = false;
  bool isSelectionMode_ = false;
  QStringList selectedFileIds_;
  bool isAskAIMode_ = false;
  QSet<QString> initialFetchKeys_;
  QList<PendingItem> pendingItems_;  // insertion order; a replaced id keeps its place
  std::map<QString, ClockTimer> processingTimers_;
};

}  // namespace app

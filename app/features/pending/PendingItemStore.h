#pragma once

#include "services/FileSystemService.h"
#include "services/models/File.h"
#include "services/models/PendingItem.h"
#include "utils/ClockTimer.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace app {

class Preferences;

// The library's pending items: recordings, uploads and link imports that are
// not file records yet. Kept in insertion order, stored under the preference
// "pending_items" (completed ones never), and checked after an upload
// finished until the service has the file record. After a restart a
// recording that was still being made comes back failed; an upload that had
// finished (processing) or that the runner's background session may still
// finish (uploading) keeps its state and is checked again; an uploading one
// the service still does not know after the last check, and that the runner
// no longer uploads, fails for a retry. Emits changed() whenever its items change as seen.
class PendingItemStore : public QObject {
  Q_OBJECT

 public:
  struct PendingItemUpdate {
    std::optional<QString> error;
    std::optional<QString> localBackupPath;
    std::optional<double> progress;
    std::optional<std::chrono::microseconds> recordingDuration;
    std::optional<QString> segmentBackupId;
    std::optional<bool> recovered;
  };
  struct PendingItemRekey {
    QString realId;
    QString teamId;
    QString folderId;
    std::optional<QString> tempFileId;
    std::optional<QString> localBackupPath;
    std::optional<QString> segmentBackupId;
  };

  // A processing check that found the file record hands it to onResolved
  // before the item goes. The items are kept in `preferences` (which outlives
  // the store) and restored from it at once.
  PendingItemStore(FileSystemService fileSystem, Preferences& preferences, std::function<void(const File&)> onResolved,
                   QObject* parent = nullptr);
  ~PendingItemStore() override;

  // A copy, in insertion order.
  QList<PendingItem> pendingItems() const { return items_; }
  std::optional<PendingItem> getPendingItem(const QString& id) const;
  void addPendingItem(const PendingItem& item);
  // Moving to processing (again) starts the processing checks at the first wait.
  void updatePendingItemState(const QString& id, PendingItemState state, const PendingItemUpdate& update = {});
  // Gives a recording's item its real file id.
  void updatePendingItemFileId(const PendingItemRekey& rekey);
  // Every tick of the recording clock: no persist, no log.
  void updateActiveRecordingDuration(std::chrono::microseconds duration, std::optional<QString> id = std::nullopt);
  void incrementPendingItemRetryCount(const QString& id);
  // The runner says a failed item's upload finished after all. The word of
  // an event does not move a failed row: it stays failed (its Retry still
  // offered) and the service is asked for the file, as after an upload; once
  // the service has it, the file takes the row's place. A retry started
  // meanwhile ends the asking.
  void confirmLateUpload(const QString& id);
  void removePendingItem(const QString& id);
  // Newest first.
  QList<PendingItem> getPendingItemsForFolder(const QString& folderId) const;
  // Whether the runner still holds an upload session for a file: a restored
  // upload it holds is not failed after the last check but checked again.
  // Unset, or answering false, the upload fails as before.
  using UploadHolder = std::function<QCoro::Task<bool>(QString fileId)>;
  void setUploadHolder(UploadHolder holder) { uploadHolder_ = std::move(holder); }
  // Completes once the stored items are restored (the constructor does it).
  QCoro::Task<> initialization() const;
  bool hasProcessingCheck(const QString& id) const;

  // Retires the items whose file records arrived in a fetched page.
  void finalizeMatchingPendingItems(const QList<File>& files);
  // Sign-out: every check cancelled, the map emptied and stored empty. Does
  // not notify: the owner does, once for all it clears.
  void clear();

  static constexpr int kProcessingAttempts = 3;
  static constexpr std::chrono::seconds kFirstProcessingWait{3};

 signals:
  void changed();

 private:
  void restorePendingItems();
  void persistPendingItems();
  qsizetype indexOf(const QString& id) const;
  void store(const PendingItem& item);
  void scheduleProcessingCheck(const QString& id, int attempt);
  // Processing, uploading when restored so, or failed with a late
  // completion; in the last two cases not moved since.
  bool awaitsFileRecord(const PendingItem& item) const;
  QCoro::Task<> runProcessingCheck(QString id, int attempt);
  // After the last check of a restored upload: the runner is asked first.
  QCoro::Task<> failUnlessStillUploading(QString id);
  bool isRestoredUpload(const QString& id) const;
  void cancelProcessingTimer(const QString& id);
  void cancelAllProcessingTimers();

  FileSystemService fileSystem_;
  Preferences& preferences_;
  std::function<void(const File&)> onResolved_;
  QList<PendingItem> items_;  // insertion order; a replaced id keeps its place
  std::map<QString, ClockTimer> processingTimers_;
  QSet<QString> restoredUploads_;  // restored as uploading, no event of this run since
  QSet<QString> lateUploads_;  // failed, said finished by the runner; no state change since
  UploadHolder uploadHolder_;
};

}  // namespace app

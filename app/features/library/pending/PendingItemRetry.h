#pragma once

#include "features/pending/PendingItemUploader.h"
#include "native/RecordingRecoveryChannel.h"
#include "features/pending/RetryAnalytics.h"
#include "services/models/PendingItem.h"

#include "engine/BinaryMessenger.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace app {

class ApiClient;
class LibraryProvider;
class TeamProvider;

// Retry, recovery and deletion of a pending item from the sidebar. A retry
// first rebuilds the recording from the runner's segment backup and falls
// back to the local backup copy; the result is uploaded as a new library
// file. None of the operations raises; outcomes go to the item's state,
// analytics and toasts.
class PendingItemRetry {
 public:
  // A notice for the user; `isError` picks the cross icon.
  using Toast = std::function<void(const QString& message, bool isError)>;

  struct Services {
    std::unique_ptr<RecordingRecoveryChannel> recovery;
    std::unique_ptr<PendingItemUploader> uploader;
    std::unique_ptr<RetryAnalytics> analytics;
  };

  PendingItemRetry(LibraryProvider& library, const TeamProvider& teams, Services services, Toast toast);
  // The real services: the runner's recovery channel on `messenger`, the
  // upload helper on `api` and the retry analytics; toasts over
  // `toastContext` while it lives and is visible.
  PendingItemRetry(LibraryProvider& library, const TeamProvider& teams,
                   const engine::BinaryMessenger::Endpoint& messenger, ApiClient& api, QWidget* toastContext);
  ~PendingItemRetry();

  // Runs the retry of `item` (the row's snapshot) to its end.
  QCoro::Task<> retry(PendingItem item);
  // True when the recording was rebuilt from its segments, uploaded and
  // turned into a library file. A partial rebuild keeps the row and its backups.
  QCoro::Task<bool> recoverFromSegmentBackup(PendingItem item);
  // Drops the item at once, then its segment backups and local copy.
  QCoro::Task<> deleteItem(PendingItem item);

  // The segment backup's name in the runner: segmentBackupId, else the id.
  static QString recoveryId(const PendingItem& item);
  // Lower-cased, dots removed; unknown extensions are "application/octet-stream".
  static QString contentTypeForExtension(const QString& extension);
  // The display name, with the path's extension appended unless it already ends with it.
  static QString uploadFileName(const PendingItem& item, const QString& filePath);
  // The extension with its dot, as the path gives it; empty when none.
  static QString extensionOf(const QString& filePath);

  static constexpr const char* kSource = "desktop";

 private:
  struct UploadTarget {
    QString teamId;
    QString folderId;
  };
  // The item's own team and folder while the user still belongs to that
  // team; otherwise the selected team's recents.
  UploadTarget uploadTarget(const PendingItem& item) const;
  // The upload with throttled progress, then the item to processing. A
  // finalize that does not say success raises.
  QCoro::Task<File> upload(PendingItem item, QString filePath);
  // The service's upload the recording had opened, finished by the runner
  // from the rebuilt file: the file it became, or none (then upload anew).
  QCoro::Task<std::optional<File>> finishInterruptedUpload(PendingItem item, RecoveredRecording recovered);
  // "cleanupRecording" for the recovery id and, when it differs, the id.
  QCoro::Task<> cleanupBackups(PendingItem item, bool both);
  // The steps after an upload; they cannot fail the retry.
  QCoro::Task<> finishUploaded(PendingItem item, File file, QString recoveryMethod, QString message);
  // A partial rebuild reached the library: its row stays failed with the
  // missing seconds named, and no backup is cleaned up.
  QCoro::Task<> finishPartial(PendingItem item, File file, RecoveredRecording recovered);
  // Analytics never fail an operation.
  QCoro::Task<> trackSucceeded(PendingItem item, File file, QString recoveryMethod);
  QCoro::Task<> trackFailed(PendingItem item, QString message, QString type, std::optional<QString> failure);
  void toast(const QString& message, bool isError) const;

  LibraryProvider& library_;
  const TeamProvider& teams_;
  Services services_;
  Toast toast_;
};

}  // namespace app

/*
 * Turns a pending recording into a library file, or removes it. retry first calls
 * recoverFromSegmentBackup, which has the recording rebuilt and then either finishes the upload it
 * had begun or sends the rebuilt file anew; when that returns false, retry uploads the local
 * backup copy. Both ways share upload, cleanupBackups and finishUploaded, in that order, so
 * backups are dropped only after the service has accepted the file. Items are passed by value,
 * which gives each coroutine its own snapshot while it is suspended; the row itself changes only
 * through the LibraryProvider, by item id.
 */
#include "features/library/pending/PendingItemRetry.h"

#include "features/library/LibraryProvider.h"
#include "native/RecordingRecoveryClient.h"
#include "features/pending/UploadProgressThrottle.h"
#include "features/recording/BackupRetryAnalytics.h"
#include "features/recording/PendingItemUploadHelper.h"
#include "services/models/FolderIds.h"
#include "features/team/TeamProvider.h"
#include "services/AppException.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/ShowToast.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("DesktopSidebar"));
  return instance;
}

// An AppException carries its text as a QString; for other exceptions what() is read as UTF-8.
QString textOf(const std::exception& error) {
  if (const auto* app = dynamic_cast<const AppException*>(&error)) return app->message();
  return QString::fromUtf8(error.what());
}

// Call this only inside a catch block: the bare throw raises the exception being handled again to
// find its type, and with none active it would end the program.
QString currentFailureText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return textOf(e);
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

bool fileExists(const std::optional<QString>& path) {
  // isFile is false for a directory, so a path to one counts as no backup.
  return path && !path->isEmpty() && QFileInfo(*path).isFile();
}

// The service measures a new file's length some time after the upload: until
// then the row shows the length the recording is known to have.
File withKnownDuration(File file, std::optional<double> seconds) {
  // A missing length and 0.0 are treated alike, while a length the service has already measured is
  // kept: with 42 known seconds, 0.0 becomes 42 and 41.7 stays.
  if ((!file.duration || *file.duration == 0.0) && seconds && *seconds > 0.0) {
    File::Changes changes;
    changes.duration = *seconds;
    file = file.copyWith(changes);
  }
  return file;
}

// The length of the rebuilt file comes first, since it describes what is really uploaded. A
// missing or zero one falls back to the item's recorded duration, cut to whole seconds: 12.9 s
// gives 12.
std::optional<double> knownSeconds(const PendingItem& item, const RecoveredRecording& recovered) {
  if (recovered.durationSeconds && *recovered.durationSeconds > 0.0) return recovered.durationSeconds;
  if (item.recordingDuration) return double(std::chrono::duration_cast<std::chrono::seconds>(*item.recordingDuration).count());
  return std::nullopt;
}

const QString kSegmentMethod = QStringLiteral("segment_backup");
const QString kLocalMethod = QStringLiteral("local_backup");

}  // namespace

PendingItemRetry::PendingItemRetry(LibraryProvider& library, const TeamProvider& teams, Services services,
                                   Toast toast)
    : library_(library), teams_(teams), services_(std::move(services)), toast_(std::move(toast)) {}

// The QPointer in the callback turns null when the widget is destroyed, so a toast that comes at
// the end of a long upload does not touch a dead widget.
PendingItemRetry::PendingItemRetry(LibraryProvider& library, const TeamProvider& teams,
                                   const engine::BinaryMessenger::Endpoint& messenger, ApiClient& api,
                                   QWidget* toastContext)
    : PendingItemRetry(library, teams,
                       Services{std::make_unique<RecordingRecoveryClient>(messenger),
                                std::make_unique<PendingItemUploadHelper>(api), std::make_unique<BackupRetryAnalytics>()},
                       [context = QPointer<QWidget>(toastContext)](const QString& message, bool isError) {
                         // Only while the sidebar is still shown.
                         if (!context || !context->isVisible()) return;
                         ToastOptions options;
                         options.isError = isError;
                         showToast(context, message, options);
                       }) {}

PendingItemRetry::~PendingItemRetry() = default;

QString PendingItemRetry::recoveryId(const PendingItem& item) {
  return item.segmentBackupId ? *item.segmentBackupId : item.id;
}

QString PendingItemRetry::contentTypeForExtension(const QString& extension) {
  // extensionOf returns the dot and the path's own case, so ".M4A" has to become "m4a" before the
  // lookup.
  const QString key = extension.toLower().remove(QLatin1Char('.'));
  static const QHash<QString, QString> types{
      {QStringLiteral("m4a"), QStringLiteral("audio/x-m4a")}, {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
      {QStringLiteral("wav"), QStringLiteral("audio/wav")},   {QStringLiteral("aac"), QStringLiteral("audio/aac")},
      {QStringLiteral("mp4"), QStringLiteral("video/mp4")},   {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
  };
  return types.value(key, QStringLiteral("application/octet-stream"));
}

QString PendingItemRetry::extensionOf(const QString& filePath) {
  // Without a slash lastIndexOf gives -1, so mid starts at 0 and the whole path is the name.
  const QString name = filePath.mid(filePath.lastIndexOf(QLatin1Char('/')) + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A leading dot names a hidden file, not an extension.
  return dot > 0 ? name.mid(dot) : QString();
}

QString PendingItemRetry::uploadFileName(const PendingItem& item, const QString& filePath) {
  const QString extension = extensionOf(filePath);
  // "Interview" with a path ending in ".m4a" becomes "Interview.m4a"; "Interview.M4A" stays as it
  // is, because case is ignored in the comparison.
  if (!extension.isEmpty() && !item.displayName.toLower().endsWith(extension.toLower())) {
    return item.displayName + extension;
  }
  return item.displayName;
}

PendingItemRetry::UploadTarget PendingItemRetry::uploadTarget(const PendingItem& item) const {
  const QList<TeamInfo>& teams = teams_.teams();
  const bool ownTeamKept = std::any_of(teams.cbegin(), teams.cend(),
                                       [&](const TeamInfo& team) { return team.teamId == item.teamId; });
  // A folder belongs to one team: never the item's folder under another team.
  if (ownTeamKept || !teams_.selectedTeam()) return {item.teamId, item.folderId};
  return {teams_.selectedTeamId(), FolderIds::recents};
}

void PendingItemRetry::toast(const QString& message, bool isError) const {
  if (toast_) toast_(message, isError);
}

QCoro::Task<File> PendingItemRetry::upload(PendingItem item, QString filePath) {
  const UploadTarget target = uploadTarget(item);
  const QString teamId = target.teamId;
  const QString fileName = uploadFileName(item, filePath);
  const QString contentType = contentTypeForExtension(extensionOf(filePath));
  // Shared, because the callback may be copied: the copies then count against the same throttle
  // instead of each starting its own.
  auto throttle = std::make_shared<UploadProgressThrottle>(Clock::current());
  // The callback captures the library and the id, not this object, so the library must live at
  // least as long as the upload.
  LibraryProvider* library = &library_;
  const QString itemId = item.id;
  PendingItemUploader::Progress progress = [throttle, library, itemId](double fraction) {
    if (!throttle->admit(fraction)) return;
    LibraryProvider::PendingItemUpdate update;
    update.progress = fraction;
    library->updatePendingItemState(itemId, PendingItemState::uploading, update);
  };
  PendingItem placed = item;  // the uploader takes the folder from the item
  placed.teamId = target.teamId;
  placed.folderId = target.folderId;
  auto uploading = services_.uploader->uploadFile(contentType, filePath, placed, progress, teamId, fileName);
  FinalizeUploadResponse response = co_await uploading;
  // A refused finalize is no upload: the backups must stay for the next retry.
  if (!response.success) {
    // Both callers catch this and keep its message as the failure text; the fallback stands in
    // when the answer has none.
    throw AppException(response.message.value_or(QStringLiteral("The service did not accept the upload")));
  }
  library_.updatePendingItemState(item.id, PendingItemState::processing);
  co_return response.file;
}

// With segmentBackupId "s1" and id "p1" this cleans "s1", and with `both` also "p1". When there is
// no segment id, or the two are equal, the first call has already covered the id. A failure is
// only logged, and one in the first call skips the second.
QCoro::Task<> PendingItemRetry::cleanupBackups(PendingItem item, bool both) {
  const QString first = recoveryId(item);
  try {
    auto cleanup = services_.recovery->cleanupRecording(first);
    co_await cleanup;
    if (both && item.segmentBackupId && *item.segmentBackupId != item.id) {
      const QString second = item.id;
      auto cleanupId = services_.recovery->cleanupRecording(second);
      co_await cleanupId;
    }
  } catch (...) {
    logger().warning(QStringLiteral("⚠️ Failed to clean up segment backup ") + first, currentFailureText());
  }
}

QCoro::Task<> PendingItemRetry::trackSucceeded(PendingItem item, File file, QString recoveryMethod) {
  try {
    const QString source = QString::fromLatin1(kSource);
    auto success = services_.analytics->trackRetrySuccess(file.id, item, recoveryMethod, source);
    co_await success;
  } catch (...) {
    logger().warning(QStringLiteral("⚠️ Retry analytics failed"), currentFailureText());
  }
}

QCoro::Task<> PendingItemRetry::finishUploaded(PendingItem item, File file, QString recoveryMethod, QString message) {
  // The file is on the service now: nothing from here may fail the retry.
  auto tracking = trackSucceeded(item, file, recoveryMethod);
  // The row stays in its processing state until the tracking is done. The removal and the addition
  // then follow without a suspension between them, so the row gives way to the file in one step.
  co_await tracking;
  library_.removePendingItem(item.id);
  library_.addFileDirectly(file);
  toast(message, false);
}

QCoro::Task<> PendingItemRetry::finishPartial(PendingItem item, File file, RecoveredRecording recovered) {
  auto tracking = trackSucceeded(item, file, kSegmentMethod);
  co_await tracking;
  const QString text = recovered.userText();
  logger().warning(QStringLiteral("⚠️ %1 for %2; its segment backup is kept").arg(text, recoveryId(item)));
  // What was rebuilt is in the library; the segments may hold more, so the
  // row and its backups stay until the user deletes them.
  library_.addFileDirectly(file);
  LibraryProvider::PendingItemUpdate update;
  update.error = text;
  // A later retry starts from these two references, so they go along with the failed state.
  update.segmentBackupId = item.segmentBackupId;
  update.localBackupPath = item.localBackupPath;
  library_.updatePendingItemState(item.id, PendingItemState::failed, update);
  // The rebuilt file is only a product of the segments, which are kept, so it can go once it is
  // uploaded.
  if (!QFile::remove(recovered.path)) logger().warning(QStringLiteral("⚠️ Could not delete the rebuilt file ") + recovered.path);
  toast(text, false);
}

// Only the re-upload of the local backup passes a `failure`; the other callers describe the case
// by `message` and `type` alone.
QCoro::Task<> PendingItemRetry::trackFailed(PendingItem item, QString message, QString type,
                                            std::optional<QString> failure) {
  try {
    const QString source = QString::fromLatin1(kSource);
    auto track = services_.analytics->trackRetryFailed(message, type, item, source, failure, std::nullopt);
    co_await track;
  } catch (...) {
    logger().warning(QStringLiteral("⚠️ Retry analytics failed"), currentFailureText());
  }
}

// False tells retry to go on with the local backup, so this method does not set the row to failed
// in that case. It is returned when nothing could be rebuilt, which is just logged, and when a
// step in the try block threw, which is also tracked as a failed retry.
QCoro::Task<bool> PendingItemRetry::recoverFromSegmentBackup(PendingItem item) {
  const QString id = recoveryId(item);
  logger().info(QStringLiteral("🔄 Recovering from segment backup: ") + id +
                QStringLiteral(" (has segmentBackupId: ") +
                (item.segmentBackupId ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")"));
  QString rebuiltPath;
  RecoveredRecording recovered;
  File file;
  bool resumed = false;
  // C++ does not allow co_await in a catch handler, so the handler only stores the text and the
  // tracking is awaited after it.
  std::optional<QString> failure;
  try {
    auto recover = services_.recovery->recoverRecording(id);
    const std::optional<RecoveredRecording> answer = co_await recover;
    if (!answer) {
      logger().warning(QStringLiteral("⚠️ Segments could not be joined for ") + id);
      co_return false;
    }
    recovered = *answer;
    rebuiltPath = recovered.path;
    const QFileInfo info(rebuiltPath);
    if (!info.isFile()) throw AppException(QStringLiteral("Recovered file does not exist: ") + rebuiltPath);
    // Counted in units of 1024 * 1024 bytes: 5242880 bytes are logged as "5.00 MB".
    logger().info(QStringLiteral("📦 Recovered file: ") +
                  QString::number(double(info.size()) / (1024.0 * 1024.0), 'f', 2) + QStringLiteral(" MB"));
    std::optional<File> finished;
    // A partial rebuild never finishes the upload that was begun; `finished` stays empty and the
    // file goes up as a new one, as it does when there was nothing to finish.
    if (!recovered.partial) {
      auto finishing = finishInterruptedUpload(item, recovered);
      finished = co_await finishing;
    }
    if (finished) {
      file = *finished;
      resumed = true;
    } else {
      auto uploading = upload(item, rebuiltPath);
      file = co_await uploading;
    }
  } catch (...) {
    failure = currentFailureText();
  }
  if (failure) {
    logger().severe(QStringLiteral("❌ Segment backup recovery failed"), *failure);
    auto track = trackFailed(item, *failure, QStringLiteral("segment_recovery_failed"), std::nullopt);
    co_await track;
    co_return false;
  }
  file = withKnownDuration(file, knownSeconds(item, recovered));
  if (recovered.partial) {
    auto finish = finishPartial(item, file, recovered);
    co_await finish;
    // True although the row ends as failed: the rebuilt part is in the library, and false would
    // make retry upload the local backup as well.
    co_return true;
  }
  // Reached only after a complete rebuild was uploaded. False limits the cleanup to the backup
  // this rebuild came from.
  auto cleanup = cleanupBackups(item, false);
  co_await cleanup;
  if (!QFile::remove(rebuiltPath)) logger().warning(QStringLiteral("⚠️ Could not delete the rebuilt file ") + rebuiltPath);
  auto finish = finishUploaded(item, file, kSegmentMethod, recovered.userText());
  co_await finish;
  // The row stands for the file until the service's own record replaces it.
  if (resumed) {
    auto refresh = library_.refreshSpecificFile(file.id);
    co_await refresh;
    for (const File& shown : library_.files().data) {
      if (shown.id == file.id && (!shown.duration || *shown.duration == 0.0)) {
        library_.replaceFile(withKnownDuration(shown, file.duration));
        // Leaves the loop right after the replacement, so it does not walk on through a list that
        // may just have changed.
        break;
      }
    }
  }
  co_return true;
}

QCoro::Task<std::optional<File>> PendingItemRetry::finishInterruptedUpload(PendingItem item, RecoveredRecording recovered) {
  const QString id = recoveryId(item);
  std::optional<QString> fileId;
  try {
    auto finishing = services_.recovery->finishInterruptedUpload(id);
    fileId = co_await finishing;
  } catch (...) {
    // Taken up and failed: nothing of it is a file on the service, so the
    // rebuilt file goes up anew.
    logger().warning(QStringLiteral("⚠️ The interrupted upload of %1 could not be finished; uploading anew").arg(id),
                     currentFailureText());
    co_return std::nullopt;
  }
  // No id and a failure mean the same to the caller: it uploads the rebuilt file itself.
  if (!fileId) co_return std::nullopt;
  logger().info(QStringLiteral("✅ The upload that recording %1 had begun was finished from its rebuilt file: %2").arg(id, *fileId));
  const UploadTarget target = uploadTarget(item);
  // Finishing yields only an id, so the other fields are filled from the item and the rebuilt
  // file. The caller adds the length.
  File file;
  file.id = *fileId;
  file.name = uploadFileName(item, recovered.path);
  file.teamId = target.teamId;
  file.size = double(QFileInfo(recovered.path).size());
  // The same state that upload sets at its end, so the steps that follow find the row alike on
  // both ways.
  library_.updatePendingItemState(item.id, PendingItemState::processing);
  co_return file;
}

// Runs in stages, each reached only if the one before gave no file: the segment backup, then
// checks of the local copy, then its upload. Each failing end sets the row to failed, tracks a
// type of its own and shows an error toast.
QCoro::Task<> PendingItemRetry::retry(PendingItem item) {
  logger().info(QStringLiteral("🔄 Retry requested for pending item ") + item.id);
  const QString source = QString::fromLatin1(kSource);
  try {
    auto started = services_.analytics->trackRetryStarted(item, source);
    co_await started;
  } catch (...) {
    logger().warning(QStringLiteral("⚠️ Retry analytics failed"), currentFailureText());
  }
  LibraryProvider::PendingItemUpdate start;
  // Sets the progress back to the start, so the row does not show where an earlier attempt
  // stopped.
  start.progress = 0.0;
  library_.updatePendingItemState(item.id, PendingItemState::uploading, start);
  // Counted once per retry, whichever backup is used in the end.
  library_.incrementPendingItemRetryCount(item.id);

  // Skipped only when there is neither a segment id nor an item id, as recoveryId would then be
  // empty.
  if (item.segmentBackupId || !item.id.isEmpty()) {
    auto recovery = recoverFromSegmentBackup(item);
    const bool recovered = co_await recovery;
    if (recovered) co_return;
    logger().info(QStringLiteral("↩️ Segment backup unavailable, trying the local backup"));
  }

  if (!fileExists(item.localBackupPath)) {
    const QString text = QStringLiteral("Local backup not found");
    LibraryProvider::PendingItemUpdate update;
    update.error = text;
    // The segment id goes along so that a later retry can ask for the segments again.
    update.segmentBackupId = item.segmentBackupId;
    library_.updatePendingItemState(item.id, PendingItemState::failed, update);
    auto track = trackFailed(item, text, QStringLiteral("no_backup"), std::nullopt);
    co_await track;
    toast(text, true);
    co_return;
  }

  const QString backupPath = *item.localBackupPath;
  // Without this check an empty file would be sent to the service as the recording.
  if (QFileInfo(backupPath).size() == 0) {
    const QString text = QStringLiteral("Recording file is empty - cannot recover");
    LibraryProvider::PendingItemUpdate update;
    update.error = text;
    update.segmentBackupId = item.segmentBackupId;
    library_.updatePendingItemState(item.id, PendingItemState::failed, update);
    const QString message = QStringLiteral("Recording file is empty (0 bytes)");
    auto track = trackFailed(item, message, QStringLiteral("empty_file"), std::nullopt);
    co_await track;
    toast(text, true);
    co_return;
  }
  File file;
  std::optional<QString> failure;
  try {
    auto uploading = upload(item, backupPath);
    file = co_await uploading;
  } catch (...) {
    failure = currentFailureText();
  }
  if (failure) {
    const QString text = *failure;
    logger().severe(QStringLiteral("❌ Re-upload from the local backup failed"), text);
    LibraryProvider::PendingItemUpdate update;
    // Nothing has been cleaned up at this point, so both references still go with the row and the
    // next retry can use either backup.
    update.error = text;
    update.localBackupPath = item.localBackupPath;
    update.segmentBackupId = item.segmentBackupId;
    library_.updatePendingItemState(item.id, PendingItemState::failed, update);
    auto track = trackFailed(item, text, QStringLiteral("upload_error"), text);
    co_await track;
    toast(QStringLiteral("Re-upload failed"), true);
    co_return;
  }
  // The local copy has been uploaded, so the segments are dropped under both names.
  auto cleanup = cleanupBackups(item, true);
  co_await cleanup;
  auto finish = finishUploaded(item, file, kLocalMethod, QStringLiteral("Upload complete"));
  co_await finish;
}

QCoro::Task<> PendingItemRetry::deleteItem(PendingItem item) {
  logger().info(QStringLiteral("🗑️ Delete requested for pending item ") + item.id);
  library_.removePendingItem(item.id);
  auto cleanup = cleanupBackups(item, true);
  co_await cleanup;
  // cleanupBackups catches its own failures, so the local copy is dealt with even when the
  // segments could not be removed. Checking for the file first avoids a warning about a copy that
  // is already gone.
  if (fileExists(item.localBackupPath) && !QFile::remove(*item.localBackupPath)) {
    logger().warning(QStringLiteral("⚠️ Could not delete the local backup ") + *item.localBackupPath);
  }
}

}  // namespace app

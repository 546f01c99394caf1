/*
 * Rebuilds recordings that were cut off and gives each a place: the failed pending item that
 * matches it, or a local copy when none does. autoRecoverInterruptedRecordings keeps runs from
 * overlapping; runOnce waits for the pending items, cleans up, lists the backups and passes them
 * one by one to recoverOne. The preferences hold the ids of backups already saved as local copies,
 * so that later runs do not save them twice. After an await the object's existence is checked
 * before its members are used.
 */
#include "features/recording/RecordingAutoRecovery.h"

#include "features/pending/PendingItemStore.h"
#include "services/LocalRecordingsService.h"
#include "services/Preferences.h"
#include "services/RecordingRecoveryService.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"
#include "utils/PrivateTempFolder.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <exception>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("AppState"));
  return instance;
}

QString orNull(const std::optional<QString>& text) { return text.value_or(QStringLiteral("null")); }

// Only a failed item takes a rebuilt recording: any other is still being
// recorded or uploaded by this run.
bool leftAlone(const PendingItem& item) { return item.state != PendingItemState::failed; }

// A whole local copy of the recording: a file outside the private temporary
// folder. The runner's own output files lie in that folder, and a recording
// cut off by a crash leaves them without their index, unplayable.
bool isKeptCopy(const std::optional<QString>& path) {
  if (!path || !QFileInfo(*path).isFile()) return false;
  const QString temporary = PrivateTempFolder::path();
  // The added slash keeps sibling folders apart: with /tmp/a as the temporary folder, /tmp/a/x
  // lies inside it while /tmp/ab/x does not. When the temporary path is empty, an existing file
  // counts as a kept copy wherever it lies.
  return temporary.isEmpty() || !QFileInfo(*path).absoluteFilePath().startsWith(temporary + QLatin1Char('/'));
}

const QString kSavedCopies = QString::fromLatin1(RecordingAutoRecovery::kSavedCopiesKey);

}  // namespace

RecordingAutoRecovery::RecordingAutoRecovery(PendingItemStore& pendingItems, RecordingRecoveryService& recovery,
                                             Preferences& preferences, LocalRecordingsService& localRecordings,
                                             QObject* parent)
    : QObject(parent),
      pending_(pendingItems),
      recovery_(recovery),
      preferences_(preferences),
      localRecordings_(localRecordings) {}

// A call made during a run returns at once, before its work is done, and leaves again_ set. Three
// calls during the same run lead to one more run, since again_ is a flag and not a count.
QCoro::Task<> RecordingAutoRecovery::autoRecoverInterruptedRecordings() {
  // Two overlapping runs could both copy the same backup: the later one waits.
  if (running_) {
    again_ = true;
    co_return;
  }
  QPointer<RecordingAutoRecovery> self(this);
  running_ = true;
  do {
    // Cleared before the run starts, so that a request arriving during it is still seen by the
    // loop condition.
    again_ = false;
    auto run = runOnce();
    co_await run;
  } while (self && again_);
  if (self) running_ = false;
}

QCoro::Task<> RecordingAutoRecovery::runOnce() {
  QPointer<RecordingAutoRecovery> self(this);
  std::exception_ptr failure;
  try {
    // Matching needs the restored items: against a store still empty, a backup that has an item
    // would look like one without and be saved as a local copy.
    auto restored = pending_.initialization();
    co_await restored;
    if (!self) co_return;
    const QList<PendingItem> items = pending_.pendingItems();
    logger().info(QStringLiteral("📦 LibraryProvider initialized, pending items count: %1").arg(items.size()));
    for (const PendingItem& item : items) {
      logger().info(QStringLiteral("  📋 PendingItem: %1 (segmentBackupId: %2, localBackupPath: %3)")
                        .arg(item.id, orNull(item.segmentBackupId), orNull(item.localBackupPath)));
    }
    auto cleanup = recovery_.cleanupOldRecordings();
    co_await cleanup;
    if (!self) co_return;
    if (sweep_) {
      auto sweeping = sweep_();
      co_await sweeping;
      if (!self) co_return;
    }
    // Listed after the cleanup and the sweep, so the loop works on what they leave.
    auto listing = recovery_.getIncompleteRecordings();
    const QList<IncompleteRecording> backups = co_await listing;
    if (!self) co_return;
    if (backups.isEmpty()) {
      logger().info(QStringLiteral("📦 No incomplete recordings found"));
      co_return;
    }
    // An empty list may stand for a failed listing: only a real one prunes.
    keepSavedCopies(backups);
    logger().info(QStringLiteral("📦 Found %1 incomplete recordings to recover").arg(backups.size()));
    for (const IncompleteRecording& backup : backups) {
      // Kept per backup, so one failure is logged and the loop goes on to the next.
      std::exception_ptr backupFailure;
      try {
        auto one = recoverOne(backup);
        co_await one;
      } catch (...) {
        backupFailure = std::current_exception();
      }
      if (!self) co_return;
      if (backupFailure) {
        logger().warning(QStringLiteral("❌ Failed to recover recording %1: %2").arg(backup.id, describeFailure(backupFailure)));
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) logger().severe(QStringLiteral("❌ Error during auto-recovery: ") + describeFailure(failure));
}

// The backup comes by value because the coroutine needs its own copy across the awaits.
QCoro::Task<> RecordingAutoRecovery::recoverOne(IncompleteRecording backup) {
  QPointer<RecordingAutoRecovery> self(this);
  // A matching item takes precedence over a saved copy: its backup is rebuilt even when the id is
  // in the list.
  if (!itemFor(backup, false) && savedCopies().contains(backup.id)) {
    logger().info(QStringLiteral("⏭️ Already saved to LocalRecordings: %1 (%2)").arg(backup.fileName, backup.id));
    co_return;
  }
  auto rebuild = recovery_.recoverRecording(backup.id);
  const std::optional<RecoveredRecording> recovered = co_await rebuild;
  if (!self) co_return;
  const std::optional<QString> path = recovered ? std::optional<QString>(recovered->path) : std::nullopt;
  if (!path) {
    logger().warning(QStringLiteral("⚠️ Recovery returned null for: ") + backup.id);
    co_return;
  }
  const QFileInfo rebuilt(*path);
  if (!rebuilt.isFile()) {
    logger().warning(QStringLiteral("⚠️ Recovered file does not exist: ") + *path);
    co_return;
  }
  logger().info(QStringLiteral("  ✅ Recovered file: %1 (%2 bytes)").arg(*path).arg(rebuilt.size()));

  // Looked up afresh, as the item may have appeared, gone or changed state during the rebuild.
  if (const std::optional<PendingItem> item = itemFor(backup, true)) {
    if (leftAlone(*item)) {
      logger().info(QStringLiteral("⏭️ Skipping recovery for %1 — already in state %2%3")
                        .arg(item->id, valueName(item->state),
                             item->localBackupPath ? QStringLiteral(" with backup") : QString()));
      co_return;
    }
    const double seconds = recovered->durationSeconds.value_or(backup.estimatedDuration);
    PendingItemStore::PendingItemUpdate update;
    // A whole copy kept on this machine stays the fallback; an output file
    // that the crash left unplayable gives way to the rebuilt recording.
    update.localBackupPath = isKeptCopy(item->localBackupPath) ? *item->localBackupPath : *path;
    update.segmentBackupId = backup.id;
    // The cast drops the fraction: 12.9 s is stored as 12 s.
    update.recordingDuration = std::chrono::seconds(qint64(seconds));
    update.recovered = true;
    if (recovered->partial) update.error = recovered->userText();
    // True when the item already holds the same path, backup id and duration from a recovery. It
    // is then not written again, but the upload below is still considered.
    const bool linked = item->recovered && item->localBackupPath == update.localBackupPath &&
                        item->segmentBackupId == update.segmentBackupId &&
                        item->recordingDuration == update.recordingDuration;
    if (linked) {
      logger().info(QStringLiteral("⏭️ Skipping recovery for %1 — already in state failed with backup").arg(item->id));
    } else {
      logger().info(QStringLiteral("🔗 Linking recovered backup to existing PendingItem: ") + item->id);
      pending_.updatePendingItemState(item->id, PendingItemState::failed, update);
      logger().info(QStringLiteral("✅ Linked recovered recording to item: %1 (segments preserved)").arg(backup.fileName));
    }
    // Once: a recovered upload that failed waits for the user's retry.
    if (!uploader_ || item->retryCount > 0) co_return;
    // item is a copy taken before the update, so the stored one is read again to hand the uploader
    // the new backup path.
    const std::optional<PendingItem> linkedItem = pending_.getPendingItem(item->id);
    if (!linkedItem || linkedItem->state != PendingItemState::failed) co_return;
    logger().info(QStringLiteral("⬆️ Uploading recovered recording %1 (%2 s)").arg(item->id).arg(qint64(seconds)));
    auto uploading = uploader_(*linkedItem);
    co_await uploading;
    co_return;
  }

  logger().info(QStringLiteral("💾 No fileId or matching item - saving to LocalRecordings: ") + backup.fileName);
  auto save = localRecordings_.saveRecording(*path, backup.fileName, backup.estimatedDuration);
  const bool saved = co_await save;
  if (!self) co_return;
  if (!saved) {
    logger().warning(QStringLiteral("⚠️ Failed to save to LocalRecordings, keeping segments: ") + backup.fileName);
    co_return;
  }
  // The id is noted after a successful save; a failed one leaves no id, so a later run tries that
  // backup again.
  QStringList copies = savedCopies();
  if (!copies.contains(backup.id)) copies << backup.id;
  preferences_.setStringList(kSavedCopies, copies);
  logger().info(QStringLiteral("✅ Saved to LocalRecordings: %1 (segments preserved for 7 days)").arg(backup.fileName));
}

// The item's own id is tried first, then the backup id linked to it; the first match in list order
// wins. recoverOne may ask twice for one backup, and logMatch keeps the message to the second
// lookup.
std::optional<PendingItem> RecordingAutoRecovery::itemFor(const IncompleteRecording& backup, bool logMatch) const {
  if (std::optional<PendingItem> byId = pending_.getPendingItem(backup.id)) return byId;
  for (const PendingItem& item : pending_.pendingItems()) {
    if (item.segmentBackupId == backup.id) {
      if (logMatch) logger().info(QStringLiteral("🔍 Found PendingItem by segmentBackupId: ") + item.id);
      return item;
    }
  }
  return std::nullopt;
}

QStringList RecordingAutoRecovery::savedCopies() const {
  return preferences_.getStringList(kSavedCopies).value_or(QStringList());
}

// Drops ids whose backup is no longer listed: with copies a, b, c and backups a, c, d the list
// becomes a, c, and d is not added. The preferences are written just when something was dropped.
void RecordingAutoRecovery::keepSavedCopies(const QList<IncompleteRecording>& onDisk) {
  const QStringList copies = savedCopies();
  QStringList kept;
  for (const QString& id : copies) {
    const bool present = std::any_of(onDisk.cbegin(), onDisk.cend(), [&](const IncompleteRecording& b) { return b.id == id; });
    if (present) kept << id;
  }
  if (kept != copies) preferences_.setStringList(kSavedCopies, kept);
}

}  // namespace app

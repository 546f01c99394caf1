/*
 * Keeps the recordings and uploads that have no file record yet, saves them in the preferences and
 * polls the service until their files appear. Most changes edit items_, then persist, then emit
 * changed(). For an item awaiting its file, scheduleProcessingCheck() arms a timer and
 * runProcessingCheck() asks the service, then either schedules the next try or hands the file to
 * onResolved_ and removes the item. restoredUploads_ and lateUploads_ mark ids whose uploading or
 * failed state is to be polled as well; updatePendingItemState() clears both marks.
 */
#include "features/pending/PendingItemStore.h"

#include "services/models/FolderIds.h"
#include "services/Preferences.h"
#include "services/models/JsonReadError.h"
#include "utils/Clock.h"
#include "utils/Logger.h"

#include <QJsonDocument>
#include <QPointer>

#include <algorithm>
#include <stdexcept>

namespace app {

namespace {

// The items are the library's: their records go under its logger's name.
const Logger& logger() {
  static const Logger instance(QStringLiteral("LibraryProvider"));
  return instance;
}

// The first eight characters of an id (all of a shorter one).
QString shortId(const QString& id) { return id.left(8); }

const QString kPendingItemsKey = QString::fromLatin1(PendingItem::kPreferenceKey);

// Failed and completed are the states left out. The restore and the folder listing both rely on
// this split.
bool isUnfinished(PendingItemState state) {
  return state == PendingItemState::preparing || state == PendingItemState::active ||
         state == PendingItemState::uploading || state == PendingItemState::processing;
}

bool isActiveRecording(const PendingItem& item) {
  return item.type == PendingItemType::recording && item.state == PendingItemState::active;
}

// Throws on broken JSON and on valid JSON of another shape, such as [1]; the restore catches it
// for each entry separately.
PendingItem parseStoredItem(const QString& text) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) throw std::runtime_error(error.errorString().toStdString());
  if (!doc.isObject()) throw std::runtime_error("not a JSON object");
  return PendingItem::fromJson(doc.object());
}

}  // namespace

PendingItemStore::PendingItemStore(FileSystemService fileSystem, Preferences& preferences,
                                   std::function<void(const File&)> onResolved, QObject* parent)
    : QObject(parent), fileSystem_(fileSystem), preferences_(preferences), onResolved_(std::move(onResolved)) {
  // Nothing can be connected to changed() yet, so whoever builds the store reads the restored
  // items from it afterwards.
  restorePendingItems();
}

PendingItemStore::~PendingItemStore() = default;

// The index holds only until the list next changes; -1 means the id is unknown.
qsizetype PendingItemStore::indexOf(const QString& id) const {
  for (qsizetype i = 0; i < items_.size(); ++i) {
    if (items_.at(i).id == id) return i;
  }
  return -1;
}

// Map semantics: a new id goes to the end, a known one keeps its place.
void PendingItemStore::store(const PendingItem& item) {
  const qsizetype index = indexOf(item.id);
  if (index >= 0) {
    items_[index] = item;
  } else {
    items_.append(item);
  }
}

std::optional<PendingItem> PendingItemStore::getPendingItem(const QString& id) const {
  const qsizetype index = indexOf(id);
  if (index < 0) return std::nullopt;
  return items_.at(index);
}

QCoro::Task<> PendingItemStore::initialization() const { co_return; }

bool PendingItemStore::hasProcessingCheck(const QString& id) const {
  const auto it = processingTimers_.find(id);
  return it != processingTimers_.end() && it->second.isActive();
}

// The preferences answer at once, so the restore is done when the constructor returns.
void PendingItemStore::restorePendingItems() {
  const QStringList stored = preferences_.getStringList(kPendingItemsKey).value_or(QStringList());
  QStringList restoredChecks;
  for (const QString& text : stored) {
    PendingItem item;
    try {
      item = parseStoredItem(text);
    } catch (const JsonReadError& error) {
      logger().warning(QStringLiteral("⚠️ Failed to parse pending item: ") + error.message());
      // One unreadable entry does not cost the others. As it never enters items_, the next persist
      // drops it from the preferences.
      continue;
    } catch (const std::exception& error) {
      logger().warning(QStringLiteral("⚠️ Failed to parse pending item: ") + QString::fromUtf8(error.what()));
      continue;
    }
    // An upload that had finished (processing) or may still finish in the
    // runner's background session (uploading) keeps its state and is checked
    // for its file record; what was still being recorded is failed for a retry.
    const bool awaitsService = item.state == PendingItemState::processing || item.state == PendingItemState::uploading;
    if (awaitsService) {
      logger().info(QStringLiteral("🔄 Restored pending item %1 as %2; checking for its file").arg(item.id, valueName(item.state)));
      // The mark tells this upload from one started in this run; without it the first check would
      // see plain uploading and stop.
      if (item.state == PendingItemState::uploading) restoredUploads_.insert(item.id);
      restoredChecks.append(item.id);
    } else if (isUnfinished(item.state)) {
      logger().info(QStringLiteral("⚠️ Restored pending item %1 as failed (was: %2)").arg(item.id, valueName(item.state)));
      PendingItem::Changes changes;
      changes.state = PendingItemState::failed;
      // The new state is in memory only until something persists. A restart before that reads the
      // old text and comes to the same result.
      item = item.copyWith(changes);
    }
    store(item);
  }
  if (items_.isEmpty()) return;
  // Scheduled after the loop, when the items are all in the list.
  for (const QString& id : std::as_const(restoredChecks)) scheduleProcessingCheck(id, 0);
  emit changed();
  logger().info(QStringLiteral("✅ Restored %1 pending items from storage").arg(items_.size()));
}

// An upload started in this run is not polled, since its own events move it on. A failed item is
// polled only after confirmLateUpload() has marked it.
bool PendingItemStore::awaitsFileRecord(const PendingItem& item) const {
  return item.state == PendingItemState::processing ||
         (item.state == PendingItemState::uploading && restoredUploads_.contains(item.id)) ||
         (item.state == PendingItemState::failed && lateUploads_.contains(item.id));
}

// Rewrites the whole list in order each time. Completed items are left out, so they do not come
// back after a restart.
void PendingItemStore::persistPendingItems() {
  QStringList texts;
  texts.reserve(items_.size());
  for (const PendingItem& item : std::as_const(items_)) {
    if (item.state != PendingItemState::completed) texts.append(QString::fromUtf8(item.toJsonString()));
  }
  if (!preferences_.setStringList(kPendingItemsKey, texts)) {
    logger().warning(QStringLiteral("⚠️ Failed to persist pending items: the preferences could not be written"));
    // The items stay in memory, and as the next call writes the full list again, a failed write
    // loses nothing while the program runs.
    return;
  }
  logger().fine(QStringLiteral("💾 Persisted %1 pending items").arg(texts.size()));
}

void PendingItemStore::addPendingItem(const PendingItem& item) {
  store(item);
  persistPendingItems();
  emit changed();
  logger().info(QStringLiteral("📥 Added pending item: %1 (%2, type: %3)")
                    .arg(item.id, item.displayName, valueName(item.type)));
}

void PendingItemStore::updatePendingItemState(const QString& id, PendingItemState state, const PendingItemUpdate& update) {
  const qsizetype index = indexOf(id);
  if (index < 0) {
    logger().warning(QStringLiteral("⚠️ Pending item not found for update: ") + id);
    return;
  }
  PendingItem::Changes changes;
  changes.state = state;
  changes.progress = update.progress;
  changes.recordingDuration = update.recordingDuration;
  changes.localBackupPath = update.localBackupPath;
  changes.segmentBackupId = update.segmentBackupId;
  changes.errorMessage = update.error;
  changes.recovered = update.recovered;
  items_[index] = items_.at(index).copyWith(changes);
  // Moving an item to failed clears its late mark too, so confirmLateUpload() has to come after
  // that change, not before it.
  restoredUploads_.remove(id);  // the item follows this run's events from now on
  lateUploads_.remove(id);
  persistPendingItems();
  emit changed();
  logger().fine(QStringLiteral("🔄 Updated pending item %1 to state: %2").arg(id, valueName(state)));
  // Processing is polled on its state alone, so clearing the marks above does not stop this check.
  if (state == PendingItemState::processing) scheduleProcessingCheck(id, 0);
}

// Looks for the temporary id first. If that is absent or unknown, it takes the first active
// recording in the same team and folder whose id still starts with "pending_".
void PendingItemStore::updatePendingItemFileId(const PendingItemRekey& rekey) {
  qsizetype index = rekey.tempFileId ? indexOf(*rekey.tempFileId) : -1;
  if (index < 0) {
    const auto it = std::find_if(items_.cbegin(), items_.cend(), [&](const PendingItem& item) {
      return item.id.startsWith(QLatin1String("pending_")) && item.teamId == rekey.teamId &&
             item.folderId == rekey.folderId && isActiveRecording(item);
    });
    if (it != items_.cend()) index = it - items_.cbegin();
  }
  if (index < 0) {
    logger().warning(QStringLiteral("⚠️ No active pending item found for teamId: %1, folderId: %2 (tempFileId: %3)")
                         .arg(rekey.teamId, rekey.folderId, rekey.tempFileId.value_or(QStringLiteral("null"))));
    return;
  }
  // Taken out before it is stored under the new id, so the old id does not linger. The item moves
  // to the end of the list, unless the real id is already there: then it overwrites that entry and
  // no id appears twice.
  const PendingItem old = items_.takeAt(index);
  PendingItem::Changes changes;
  changes.id = rekey.realId;
  changes.localBackupPath = rekey.localBackupPath;
  changes.segmentBackupId = rekey.segmentBackupId;
  const PendingItem moved = old.copyWith(changes);
  store(moved);
  persistPendingItems();
  emit changed();
  logger().info(QStringLiteral("🔄 Updated pending item fileId: %1 → %2").arg(old.id, rekey.realId));
}

// Does not write the preferences; the new duration is saved with the next change that persists.
// Without an id, the first active recording in the list is meant.
void PendingItemStore::updateActiveRecordingDuration(std::chrono::microseconds duration, std::optional<QString> id) {
  qsizetype index = -1;
  if (id) {
    index = indexOf(*id);
    // A duration that arrives after the recording has moved on, say to uploading, is ignored.
    if (index >= 0 && !isActiveRecording(items_.at(index))) index = -1;
  } else {
    const auto it = std::find_if(items_.cbegin(), items_.cend(), isActiveRecording);
    if (it != items_.cend()) index = it - items_.cbegin();
  }
  if (index < 0) return;
  PendingItem::Changes changes;
  changes.recordingDuration = duration;
  items_[index] = items_.at(index).copyWith(changes);
  emit changed();
}

void PendingItemStore::incrementPendingItemRetryCount(const QString& id) {
  const qsizetype index = indexOf(id);
  if (index < 0) return;
  PendingItem::Changes changes;
  changes.retryCount = items_.at(index).retryCount + 1;
  items_[index] = items_.at(index).copyWith(changes);
  persistPendingItems();
}

void PendingItemStore::confirmLateUpload(const QString& id) {
  const std::optional<PendingItem> item = getPendingItem(id);
  if (!item || item->state != PendingItemState::failed) return;
  logger().info(QStringLiteral("⏳ Failed item %1... said uploaded after all; asking the service for its file").arg(shortId(id)));
  // The mark must be set before the check runs, which would otherwise see an ordinary failed item
  // and stop.
  lateUploads_.insert(id);
  scheduleProcessingCheck(id, 0);
}

void PendingItemStore::removePendingItem(const QString& id) {
  // The timer and marks go even when the id is not in the list, so no check outlives its item.
  cancelProcessingTimer(id);
  restoredUploads_.remove(id);
  lateUploads_.remove(id);
  const qsizetype index = indexOf(id);
  if (index < 0) return;
  items_.removeAt(index);
  persistPendingItems();
  emit changed();
  logger().info(QStringLiteral("🗑️ Removed pending item: ") + id);
}

QList<PendingItem> PendingItemStore::getPendingItemsForFolder(const QString& folderId) const {
  if (folderId == FolderIds::shared) return {};
  // These three folders gather unfinished items from everywhere. A failed item whose folderId is
  // "f1" is therefore listed under "f1" but not under recents.
  const bool everyFolder =
      folderId == FolderIds::recents || folderId == FolderIds::privateFolder || folderId == FolderIds::favorites;
  QList<PendingItem> items;
  for (const PendingItem& item : items_) {
    if (item.state == PendingItemState::completed) continue;
    if (item.folderId == folderId || (everyFolder && isUnfinished(item.state))) items.append(item);
  }
  // Newest first; items created at the same moment keep their list order.
  std::stable_sort(items.begin(), items.end(),
                   [](const PendingItem& a, const PendingItem& b) { return a.createdAt > b.createdAt; });
  return items;
}

void PendingItemStore::finalizeMatchingPendingItems(const QList<File>& files) {
  if (items_.isEmpty()) return;
  QSet<QString> fileIds;
  fileIds.reserve(files.size());
  for (const File& file : files) fileIds.insert(file.id);
  // Ids are collected first because removing from items_ inside the loop over it would invalidate
  // the iteration.
  QStringList matched;
  for (const PendingItem& item : std::as_const(items_)) {
    if (!fileIds.contains(item.id)) continue;
    matched.append(item.id);
    logger().info(QStringLiteral("🗑️ Removing pending item (file now exists in list): ") + item.id);
  }
  if (matched.isEmpty()) return;
  for (const QString& id : std::as_const(matched)) {
    cancelProcessingTimer(id);
    // The position is looked up anew for each id, since every removal shifts the items behind it.
    // The ids come from this list, so the lookup finds them.
    items_.removeAt(indexOf(id));
  }
  // One write and one signal cover the whole batch.
  persistPendingItems();
  emit changed();
  logger().info(QStringLiteral("✅ Removed %1 pending items (files now loaded)").arg(matched.size()));
}

// The service needs a while after an upload before the file record exists:
// ask after 3, 6 and 12 s, each wait counted from the end of the last try.
void PendingItemStore::scheduleProcessingCheck(const QString& id, int attempt) {
  // Attempts count from 0, so reaching the limit means that many tries have run. An item in
  // processing keeps that state when the checks run out and waits for
  // finalizeMatchingPendingItems() to find its file.
  if (attempt >= kProcessingAttempts) {
    logger().info(QStringLiteral("⏰ Processing check exhausted for %1... after %2 attempts")
                      .arg(shortId(id))
                      .arg(kProcessingAttempts));
    // Dropping the entry makes hasProcessingCheck() answer false.
    processingTimers_.erase(id);
    // A late completion the service does not confirm leaves the row failed.
    lateUploads_.remove(id);
    // A restored upload the service still does not know will not finish by
    // itself: it fails, and Retry rebuilds it from the runner's backup or the
    // local copy. Should its file turn up after all, the next page retires it.
    if (isRestoredUpload(id)) failUnlessStillUploading(id);
    return;
  }
  // The shift doubles the wait with each attempt: attempt 2 gives 3 s × 4 = 12 s.
  const auto wait = std::chrono::milliseconds(kFirstProcessingWait) * (1 << attempt);
  // Keeps at most one timer per id: a new schedule replaces the one still pending.
  cancelProcessingTimer(id);
  processingTimers_[id] = Clock::current().singleShot(wait, [this, id, attempt] { runProcessingCheck(id, attempt); });
}

QCoro::Task<> PendingItemStore::runProcessingCheck(QString id, int attempt) {
  // The item may have been removed or changed state while the timer ran, so it is looked up again
  // here, and the chain ends if it no longer awaits a file.
  const std::optional<PendingItem> item = getPendingItem(id);
  if (!item || !awaitsFileRecord(*item)) {
    processingTimers_.erase(id);
    co_return;
  }
  logger().info(QStringLiteral("🔍 Processing check attempt %1/%2 for %3...")
                    .arg(attempt + 1)
                    .arg(kProcessingAttempts)
                    .arg(shortId(id)));
  // The store can be destroyed while the request is pending. Members may be touched after the
  // await only once this pointer has been tested.
  QPointer<PendingItemStore> alive(this);
  try {
    auto request = fileSystem_.getFile(id);
    const std::optional<GetFileResponse> answer = co_await request;
    if (!alive) co_return;
    // No answer means the record does not exist yet; scheduleProcessingCheck() decides whether
    // another try is left.
    if (!answer) {
      scheduleProcessingCheck(id, attempt + 1);
      co_return;
    }
    File file = answer->file;
    // Read again because the duration may have changed during the request. The earlier copy serves
    // if the item has gone meanwhile.
    const auto recorded = getPendingItem(id).value_or(*item).recordingDuration;
    // A duration of 0 counts as missing, and the recorded one is cut to whole seconds: 90.7 s
    // becomes 90.
    if ((!file.duration || *file.duration == 0) && recorded) {
      File::Changes changes;
      changes.duration = double(std::chrono::duration_cast<std::chrono::seconds>(*recorded).count());
      file = file.copyWith(changes);
    }
    logger().info(QStringLiteral("✅ Processing auto-resolved for %1...: %2").arg(shortId(id), file.name));
    // The receiver gets the file before the pending row disappears. If it throws a std::exception,
    // the row stays and another try is scheduled.
    onResolved_(file);
    removePendingItem(id);
  } catch (const std::exception& error) {
    // The request can also fail after the store has gone, so the test is repeated here.
    if (!alive) co_return;
    logger().warning(QStringLiteral("⚠️ Processing check failed for %1...: %2").arg(shortId(id), QString::fromUtf8(error.what())));
    // A failed request uses up an attempt just as an empty answer does.
    scheduleProcessingCheck(id, attempt + 1);
  }
}

bool PendingItemStore::isRestoredUpload(const QString& id) const {
  const std::optional<PendingItem> item = getPendingItem(id);
  return item && item->state == PendingItemState::uploading && restoredUploads_.contains(id);
}

// Called when the checks of a restored upload run out. With no uploadHolder_ set, the item fails
// straight away.
QCoro::Task<> PendingItemStore::failUnlessStillUploading(QString id) {
  QPointer<PendingItemStore> alive(this);
  if (uploadHolder_) {
    // The runner may wait minutes between tries of a session it resumed:
    // failing now would offer a Retry that uploads a second copy.
    auto asking = uploadHolder_(id);
    const bool held = co_await asking;
    // During the wait the item may have been removed or taken over by this run's events; failing
    // it then would overwrite a newer state.
    if (!alive || !isRestoredUpload(id)) co_return;
    if (held) {
      logger().info(QStringLiteral("⏳ The runner still uploads %1...; checking again").arg(shortId(id)));
      // Starts again from attempt 0, so the full series of waits repeats for as long as the upload
      // is held.
      scheduleProcessingCheck(id, 0);
      co_return;
    }
  }
  PendingItemUpdate update;
  update.error = QStringLiteral("The upload did not finish");
  // This also clears the restored mark, saves the list and emits changed().
  updatePendingItemState(id, PendingItemState::failed, update);
}

// An id without a timer is fine, so callers need not check first.
void PendingItemStore::cancelProcessingTimer(const QString& id) {
  const auto it = processingTimers_.find(id);
  if (it == processingTimers_.end()) return;
  it->second.cancel();
  processingTimers_.erase(it);
}

void PendingItemStore::clear() {
  // Timers are stopped before the items go, so that none fires for an item that is no longer
  // there.
  cancelAllProcessingTimers();
  restoredUploads_.clear();
  lateUploads_.clear();
  items_.clear();
  // With items_ empty this stores an empty list, so the next start restores nothing.
  persistPendingItems();
}

void PendingItemStore::cancelAllProcessingTimers() {
  for (auto& [id, timer] : processingTimers_) timer.cancel();
  processingTimers_.clear();
}

}  // namespace app

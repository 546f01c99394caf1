/*
 * Turns the runner's recordingEntryUpdate calls into changes of the library's pending items. A
 * "started" event adds an item, often under a temporary id, and "sessionReady" re-keys it to the
 * real file id. The stop and upload events then look the item up by id. Those that find none are
 * buffered under their file id and replayed, in arrival order, right after the re-key. A timer
 * started with each temporary id fails an item that is still active when the timer runs out,
 * unless that recording is still in progress.
 */
#include "features/recording/RecordingEntryEvents.h"

#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "features/pending/PendingItemStore.h"
#include "services/models/ChannelAnswerReader.h"
#include "utils/Clock.h"
#include "utils/Logger.h"

#include <stdexcept>

namespace app {
namespace {

// Built on the first call, so no other static object has to exist before it. The log lines appear
// under the name MacRecordingProvider.
const Logger& logger() {
  static const Logger instance(QStringLiteral("MacRecordingProvider"));
  return instance;
}

// Marks a temporary id. It decides which items get a session timer, which may be failed by that
// timer, and which the initFailed search considers.
const QString kPendingPrefix = QStringLiteral("pending_");

// Absent or null: none; text: the text; anything else fails the event.
std::optional<QString> textOf(const QVariantMap& event, const QString& key) {
  // A key that is absent gives an invalid QVariant, which is how a missing key and an explicit
  // null end up as the same answer.
  const QVariant value = event.value(key);
  if (!value.isValid() || value.isNull()) return std::nullopt;
  // The stored type is compared, not whether it converts: toString() would quietly turn the number
  // 5 into "5".
  if (value.typeId() != QMetaType::QString) {
    throw std::invalid_argument("recordingEntryUpdate: \"" + key.toStdString() + "\" is not text");
  }
  return value.toString();
}

// Only a real double passes: 1.0 is accepted, while an integer 1 fails the event.
std::optional<double> progressOf(const QVariantMap& event) {
  const QVariant value = event.value(QStringLiteral("progress"));
  if (!value.isValid() || value.isNull()) return std::nullopt;
  if (value.typeId() != QMetaType::Double) throw std::invalid_argument("recordingEntryUpdate: \"progress\" is not a double");
  return value.toDouble();
}

IsoDateTime startTimeOf(const QVariantMap& event) {
  const QVariant value = event.value(QStringLiteral("recordingStartTimeMs"));
  if (!value.isValid() || value.isNull()) return IsoDateTime::now();
  if (!ChannelAnswerReader::isNumber(value)) throw std::invalid_argument("recordingEntryUpdate: \"recordingStartTimeMs\" is not a number");
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(qint64(value.toDouble())).toLocalTime();
  // Keeps the year within four digits, 1 to 9999; anything outside fails the event before an item
  // is made from it.
  if (!start.isValid() || start.date().year() < 1 || start.date().year() > 9999) {
    throw std::invalid_argument("recordingEntryUpdate: \"recordingStartTimeMs\" is out of range");
  }
  return IsoDateTime::fromQDateTime(start);
}

std::optional<PendingItem> itemOf(const PendingItemStore& library, const QString& id) { return library.getPendingItem(id); }

}  // namespace

RecordingEntryEvents::RecordingEntryEvents(const engine::BinaryMessenger::Endpoint& messenger)
    : messenger_(messenger), messengerAlive_(&messenger.messenger()) {}

RecordingEntryEvents::~RecordingEntryEvents() {
  // The installed handler captures this, so it must be taken off the channel before the object is
  // gone. The pointer check comes first because the messenger may already be destroyed.
  if (registered_ && messengerAlive_) engine::MethodChannel(messenger_, QLatin1String(engine::channels::kMacRecorderEvents)).setMethodCallHandler({});
}

// Null is accepted: events are then logged and dropped, and a session timer that fires does
// nothing.
void RecordingEntryEvents::setLibraryProvider(PendingItemStore* pendingItems) { pending_ = pendingItems; }

void RecordingEntryEvents::initializeEventListener() {
  if (registered_) {
    logger().fine(QStringLiteral("📡 Event listener already registered"));
    return;
  }
  engine::MethodChannel channel(messenger_, QLatin1String(engine::channels::kMacRecorderEvents));
  // Each path answers the call once. A method this class does not know is answered with success,
  // so the runner sees no error for it.
  channel.setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
    if (call.method != QLatin1String("recordingEntryUpdate")) {
      logger().fine(QStringLiteral("📡 Unhandled method: ") + call.method);
      result.success();
      return;
    }
    // Only an exception becomes an error answer. An event that is skipped inside, for example for
    // a missing fileId or an unset library, returns normally and is answered with success.
    try {
      handleRecordingEntryUpdate(call.arguments.toMap());
      result.success();
    } catch (const std::exception& e) {
      logger().warning(QStringLiteral("⚠️ Failed to apply recordingEntryUpdate"), QString::fromUtf8(e.what()));
      result.error(QStringLiteral("ENTRY_UPDATE_FAILED"), QString::fromUtf8(e.what()));
    }
  });
  registered_ = true;
  logger().fine(QStringLiteral("📡 Event listener registered"));
}

// Returns a copy, and looks up with find so that asking about an unknown id adds no empty list to
// the map.
QList<QVariantMap> RecordingEntryEvents::bufferedEvents(const QString& fileId) const {
  const auto it = bufferedEvents_.find(fileId);
  return it == bufferedEvents_.end() ? QList<QVariantMap>() : it->second;
}

// Works as a chain of event names: started, sessionReady and initFailed each finish in their own
// block, and the four later events share the lookup, buffering and retry checks below. Within each
// block the event's keys are read before any state changes, because textOf and its siblings may
// throw.
void RecordingEntryEvents::handleRecordingEntryUpdate(const QVariantMap& event) {
  const std::optional<QString> name = textOf(event, QStringLiteral("event"));
  const std::optional<QString> fileId = textOf(event, QStringLiteral("fileId"));
  if (!name || !fileId) {
    logger().warning(QStringLiteral("⚠️ Invalid recordingEntryUpdate: missing event or fileId"));
    return;
  }
  if (!pending_) {
    logger().warning(QStringLiteral("⚠️ LibraryProvider not available for pending item update"));
    return;
  }
  PendingItemStore& library = *pending_;
  const QString& id = *fileId;

  if (*name == QLatin1String("started")) {
    PendingItem item;
    item.id = id;
    item.type = PendingItemType::recording;
    item.displayName = textOf(event, QStringLiteral("fileName")).value_or(QStringLiteral("Recording"));
    item.teamId = textOf(event, QStringLiteral("teamId")).value_or(QString());
    item.folderId = textOf(event, QStringLiteral("folderId")).value_or(QStringLiteral("recents"));
    item.localBackupPath = textOf(event, QStringLiteral("localBackupPath"));
    item.segmentBackupId = textOf(event, QStringLiteral("segmentBackupId"));
    item.createdAt = startTimeOf(event);
    item.state = PendingItemState::active;
    // Set after the last read that can throw, and before the add, so code that asks for the active
    // recording during the add already gets this id.
    activeRecordingFileId_ = id;
    library.addPendingItem(item);
    logger().info(QStringLiteral("📥 Recording started: ") + id);
    // An item that starts under a real file id has no session to wait for, so it gets no timer.
    if (id.startsWith(kPendingPrefix)) scheduleSessionTimeout(id);
    return;
  }

  if (*name == QLatin1String("sessionReady")) {
    PendingItemStore::PendingItemRekey rekey;
    rekey.realId = id;
    rekey.teamId = textOf(event, QStringLiteral("teamId")).value_or(QString());
    rekey.folderId = textOf(event, QStringLiteral("folderId")).value_or(QStringLiteral("recents"));
    rekey.localBackupPath = textOf(event, QStringLiteral("localBackupPath"));
    rekey.segmentBackupId = textOf(event, QStringLiteral("segmentBackupId"));
    rekey.tempFileId = textOf(event, QStringLiteral("tempFileId"));
    // The first test matters: two empty optionals compare equal, so without it a sessionReady that
    // has no tempFileId would make its id the active one while nothing is recording.
    if (activeRecordingFileId_ && rekey.tempFileId == activeRecordingFileId_) activeRecordingFileId_ = id;
    library.updatePendingItemFileId(rekey);
    logger().info(QStringLiteral("📥 Upload session ready: %1 (was %2)").arg(id, rekey.tempFileId.value_or(QStringLiteral("null"))));
    // Has to follow the re-key, since the replayed events look the item up by its real id. For
    // example, a "stopped" for f1 that came while the item was still pending_7 waits under f1 and
    // finds its item only now.
    replayBufferedEvents(id);
    return;
  }

  if (*name == QLatin1String("initFailed")) {
    const QString teamId = textOf(event, QStringLiteral("teamId")).value_or(QString());
    const QString folderId = textOf(event, QStringLiteral("folderId")).value_or(QStringLiteral("recents"));
    const std::optional<QString> error = textOf(event, QStringLiteral("error"));
    const std::optional<QString> tempFileId = textOf(event, QStringLiteral("tempFileId"));
    // The temporary id is the exact match. If it is absent or finds nothing, the first active
    // recording with a temporary id in the same team and folder is taken. The defaults for team
    // and folder equal those of "started", so an item created without them still matches.
    std::optional<PendingItem> target = tempFileId ? itemOf(library, *tempFileId) : std::nullopt;
    if (!target) {
      for (const PendingItem& item : library.pendingItems()) {
        if (item.id.startsWith(kPendingPrefix) && item.teamId == teamId && item.folderId == folderId &&
            item.state == PendingItemState::active && item.type == PendingItemType::recording) {
          target = item;
          break;
        }
      }
    }
    if (!target) {
      logger().warning(QStringLiteral("⚠️ initFailed but no matching pending item for teamId: %1, folderId: %2 (tempFileId: %3)")
                           .arg(teamId, folderId, tempFileId.value_or(QStringLiteral("null"))));
      return;
    }
    PendingItemStore::PendingItemUpdate update;
    // An update without an error text still gives the failed item a message to show.
    update.error = error.value_or(QStringLiteral("Upload session initialization failed"));
    library.updatePendingItemState(target->id, PendingItemState::failed, update);
    logger().info(QStringLiteral("📥 Upload session failed for ") + target->id);
    return;
  }

  const bool known = *name == QLatin1String("stopped") || *name == QLatin1String("uploadProgress") ||
                     *name == QLatin1String("uploadComplete") || *name == QLatin1String("uploadFailed");
  if (!known) {
    logger().fine(QStringLiteral("Unknown pending item event: ") + *name);
    return;
  }
  // Read every key first, so a wrong type changes nothing.
  const std::optional<double> progress = *name == QLatin1String("uploadProgress") ? progressOf(event) : std::nullopt;
  const std::optional<QString> error = textOf(event, QStringLiteral("error"));
  const std::optional<QString> backup = textOf(event, QStringLiteral("localBackupPath"));
  // Done before the item lookup, so the recording counts as over even when the stop itself has to
  // be buffered.
  if (*name == QLatin1String("stopped")) activeRecordingFileId_.reset();

  // A copy taken before any change; the state checks below all judge by it.
  const std::optional<PendingItem> item = itemOf(library, id);
  if (!item) {
    bufferEvent(id, event);
    return;
  }
  // A retried item is uploaded by the retry as a new file: whatever the
  // runner still says of the session it replaced must not move its row.
  if (item->retryCount > 0) {
    logger().info(QStringLiteral("⏭️ Skipping %1 of the upload that a retry replaced: %2").arg(*name, id));
    return;
  }
  if (*name == QLatin1String("stopped")) {
    // Keeps a late or repeated stop from pulling an item that is already further on, such as one
    // in processing, back to uploading.
    if (!isForwardTransition(item->state, PendingItemState::uploading)) {
      logger().info(QStringLiteral("⏭️ Skipping stopped→uploading: item already in ") + valueName(item->state));
      return;
    }
    library.updatePendingItemState(id, PendingItemState::uploading);
  } else if (*name == QLatin1String("uploadProgress")) {
    // Progress counts only while the item is uploading. Progress that arrives after the item has
    // completed or failed is dropped without a log line.
    if (item->state != PendingItemState::uploading) return;
    PendingItemStore::PendingItemUpdate update;
    update.progress = progress;
    library.updatePendingItemState(id, PendingItemState::uploading, update);
  } else if (*name == QLatin1String("uploadComplete")) {
    // The upload finished after all, although the item had been marked failed. That is no ordinary
    // forward step, so the store settles it through its own call.
    if (item->state == PendingItemState::failed) {
      library.confirmLateUpload(id);
      return;
    }
    if (!isForwardTransition(item->state, PendingItemState::processing)) {
      logger().info(QStringLiteral("⏭️ Skipping uploadComplete→processing: item already in ") + valueName(item->state));
      return;
    }
    library.updatePendingItemState(id, PendingItemState::processing);
  } else {
    // Only uploadFailed reaches this branch, as other unknown names were turned away above. The
    // error and backup path are passed on as read, empty when the event had none.
    PendingItemStore::PendingItemUpdate update;
    update.error = error;
    update.localBackupPath = backup;
    library.updatePendingItemState(id, PendingItemState::failed, update);
  }
  logger().info(QStringLiteral("📥 Applied %1 for %2").arg(*name, id));
}

void RecordingEntryEvents::bufferEvent(const QString& fileId, const QVariantMap& event) {
  const QString name = event.value(QStringLiteral("event")).toString();
  // An event that still finds no item during a replay is dropped. Buffering it again would leave
  // it waiting for another sessionReady of the same id.
  if (isReplayingBufferedEvents_) {
    logger().warning(QStringLiteral("⚠️ Skipping re-buffer during replay for %1 (fileId: %2)").arg(name, fileId));
    return;
  }
  QList<QVariantMap>& list = bufferedEvents_[fileId];
  list.append(event);
  logger().info(QStringLiteral("📦 Buffered %1 for fileId: %2 (%3 buffered)").arg(name, fileId).arg(list.size()));
}

void RecordingEntryEvents::replayBufferedEvents(const QString& fileId) {
  const auto it = bufferedEvents_.find(fileId);
  if (it == bufferedEvents_.end()) return;
  // The list leaves the map before its events are applied, so a second sessionReady for the id
  // cannot replay them again.
  const QList<QVariantMap> events = std::move(it->second);
  bufferedEvents_.erase(it);
  if (events.isEmpty()) return;
  logger().info(QStringLiteral("🔄 Replaying %1 buffered events for fileId: %2").arg(events.size()).arg(fileId));
  // The guard below lowers the flag even when an event throws. If it stayed up, bufferEvent would
  // drop each later event that comes before its item.
  isReplayingBufferedEvents_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{isReplayingBufferedEvents_};
  // Order matters: a "stopped" moves the item to uploading, and an uploadProgress replayed before
  // it would be ignored.
  for (const QVariantMap& event : events) handleRecordingEntryUpdate(event);
}

void RecordingEntryEvents::scheduleSessionTimeout(const QString& fileId) {
  // Held under the id, so scheduling the same id again replaces the earlier timer.
  sessionTimeouts_[fileId] = Clock::current().singleShot(kSessionTimeout, [this, fileId] { onSessionTimeout(fileId); });
}

// The timer is not cancelled when the session arrives or the recording stops; these checks judge
// the state at the moment it fires. If pending_7 was stopped after 10 seconds, it is uploading at
// 30 and stays as it is.
void RecordingEntryEvents::onSessionTimeout(const QString& fileId) {
  if (!pending_) return;
  const std::optional<PendingItem> item = pending_->getPendingItem(fileId);
  if (!item || !item->id.startsWith(kPendingPrefix) || item->state != PendingItemState::active) return;
  // Still recording: the stop decides where the recording goes (the app's
  // own upload when the runner has none).
  if (activeRecordingFileId_ == fileId) {
    logger().info(QStringLiteral("⏰ No upload session yet for %1; it is still recording").arg(fileId));
    return;
  }
  logger().warning(QStringLiteral("⏰ Session timeout for pending item: %1 - sessionReady never arrived within %2s")
                       .arg(fileId)
                       .arg(kSessionTimeout.count()));
  PendingItemStore::PendingItemUpdate update;
  update.error = QStringLiteral("Upload session timed out. Check your network connection.");
  pending_->updatePendingItemState(fileId, PendingItemState::failed, update);
  // Whatever was kept under this temporary id has no further use once its item has failed.
  bufferedEvents_.erase(fileId);
}

}  // namespace app

/*
 * Keeps a copy of a running recording on disk, segment by segment, and rebuilds one file from what
 * a broken-off recording left behind. The instance methods write: startNewRecording makes a
 * folder, saveSegment adds files and rewrites the record, finalizeRecording removes the folder.
 * They hand their work to one worker thread, which alone touches state_ while it runs. The static
 * functions work from disk: they find folders through metadata.json, then list, join or remove
 * them. Both sides meet in ActiveBackups, the locked set of folders being written, which removal
 * consults first.
 */
#include "runner/backup/SegmentBackupManager.h"

#include "runner/backup/BackupFileAccess.h"
#include "runner/backup/FMP4BoxStructure.h"
#include "timing/Clock.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPromise>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace runner {
namespace {

constexpr auto kMetadataFile = "metadata.json";
constexpr auto kInitFile = "init.mp4";
// backupFoldersOf leaves out names that start with this, so such a folder is not examined again.
constexpr auto kSetAsidePrefix = ".unreadable-";
// Ten years, the longest age limit cleanupOldRecordings works with.
constexpr int kMaxDays = 3650;
// Applied before the prefix and the extension are added: "recovered_" (10) + 200 + ".mp4" (4)
// makes at most 214 characters, all of them ASCII.
constexpr qsizetype kMaxOutputNameLength = 200;
constexpr qint64 kMaxMetadataBytes = 16 * 1024 * 1024;
constexpr qint64 kMaxInitBytes = 16 * 1024 * 1024;
// Ten seconds of video at 400 Mbit/s: far above what the encoder makes.
constexpr qint64 kMaxSegmentBytes = 512 * 1024 * 1024;

using Kind = BackupFileAccess::Kind;

UnifiedLogger backupLogger() {
  return UnifiedLogger(QStringLiteral("io.vantrel.app"), QStringLiteral("SegmentBackupManager"));
}

// The chunk writers' segment length: 10 s for the screen recorder, 5 s for
// the audio-only recorder.
double segmentSeconds(SegmentBackupRecordingType type) {
  return type == SegmentBackupRecordingType::audioOnly ? 5.0 : 10.0;
}

// The screen recorder counts its initialization segment, so its first media
// segment is 1; the audio-only recorder starts at 0.
qint64 firstMediaIndex(SegmentBackupRecordingType type) {
  return type == SegmentBackupRecordingType::audioOnly ? 0 : 1;
}

// Gives one folder the same key however its path is written: "/a/b/../c/" becomes "/a/c". Links
// are not resolved, so a path through a link has a key of its own.
QString folderKey(const QString& folder) { return QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); }

// The folders of the recordings that managers of this process are writing:
// clean-up never removes them.
class ActiveBackups {
 public:
  static void add(const QString& folder) {
    QMutexLocker lock(&mutex());
    folders().insert(folderKey(folder));
  }
  static void remove(const QString& folder) {
    QMutexLocker lock(&mutex());
    folders().remove(folderKey(folder));
  }
  static bool contains(const QString& folder) {
    QMutexLocker lock(&mutex());
    return folders().contains(folderKey(folder));
  }

 private:
  // Function-local statics are built on first use, so no other static object can find them
  // unbuilt. The public methods hold the mutex for their whole body, because writers call from
  // their worker threads and clean-up from its caller's thread.
  static QMutex& mutex() {
    static QMutex m;
    return m;
  }
  static QSet<QString>& folders() {
    static QSet<QString> set;
    return set;
  }
};

// Written under a temporary name and renamed over the target, so a reader
// (or a crash) never sees half a file under the real name.
bool writeAtomically(const QString& path, const QByteArray& data, QString* error) {
  // The caller must pass a valid error pointer: it is written on failure without a test.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    *error = file.errorString();
    return false;
  }
  // Anything short of the full length is a failure. cancelWriting then drops the temporary file,
  // and a file already at the path keeps its content.
  if (file.write(data) != data.size()) {
    *error = file.errorString();
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    *error = file.errorString();
    return false;
  }
  return true;
}

// A file name that cannot leave the output folder nor surprise a shell.
QString outputNamePart(const QString& id) {
  // Replaces character by character, so the length stays the same: "a/b c" becomes "a_b_c".
  // Letters outside ASCII become underscores too.
  QString name;
  for (const QChar c : id.left(kMaxOutputNameLength)) {
    const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                       (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                       (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                       c == QLatin1Char('_') || c == QLatin1Char('.');
    name += plain ? c : QLatin1Char('_');
  }
  return name;
}

// The id as it may appear in a log line.
QString printable(const QString& id) { return outputNamePart(id); }

// The outcome is only logged, since the caller gives up on the folder either way. One that could
// not be set aside turns up again in the next listing.
void setAside(const QString& folder, const QString& why, const UnifiedLogger& log) {
  if (const auto aside = BackupFileAccess::setAside(folder)) {
    log.error(QStringLiteral("Backup folder %1 set aside as %2: %3").arg(folder, QFileInfo(*aside).fileName(), why));
  } else {
    log.error(QStringLiteral("Backup folder %1 is unusable (%2) and could not be set aside").arg(folder, why));
  }
}

// The record of one backup folder. A folder whose record is a link, a special
// file, too large or names another recording is set aside: nothing is done on
// its word. An undecodable record is reported to `decodeError` and left.
std::optional<SegmentBackupMetadata> examineFolder(const QString& folder, const UnifiedLogger& log,
                                                   QString* decodeError = nullptr) {
  // Not an error: findRecordingDirectory asks for the same folder name in one root after the
  // other, and most often it is absent from some of them.
  if (BackupFileAccess::kindOf(folder) != Kind::folder) return std::nullopt;
  const QString path = QDir(folder).filePath(QLatin1String(kMetadataFile));
  const Kind kind = BackupFileAccess::kindOf(path);
  // A folder without a record is passed over untouched. startNewRecording makes the folder before
  // it saves the first record, so this can be a recording that is just starting.
  if (kind == Kind::missing) return std::nullopt;
  if (kind != Kind::regularFile) {
    setAside(folder, QStringLiteral("metadata.json is not a regular file"), log);
    return std::nullopt;
  }
  QString error;
  const auto json = BackupFileAccess::readRegularFile(path, kMaxMetadataBytes, &error);
  if (!json) {
    setAside(folder, QStringLiteral("metadata.json: ") + error, log);
    return std::nullopt;
  }
  auto record = SegmentBackupMetadata::fromJson(*json, &error);
  if (!record) {
    if (decodeError) *decodeError = error;
    return std::nullopt;
  }
  // The folder's name decides which recording it holds. A record copied in from elsewhere must not
  // let one recording be rebuilt or removed under the id of another.
  if (record->id != QFileInfo(folder).fileName()) {
    setAside(folder, QStringLiteral("its record names recording %1").arg(printable(record->id)), log);
    return std::nullopt;
  }
  return record;
}

// The real folders of a root, links and set-aside folders left out.
QFileInfoList backupFoldersOf(const QString& root) {
  // Hidden folders are asked for as well, so one with a leading dot is judged by its record like
  // the rest. Sorting by name gives the same order on each run.
  QFileInfoList folders;
  for (const QFileInfo& entry :
       QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name)) {
    if (entry.fileName().startsWith(QLatin1String(kSetAsidePrefix))) continue;
    folders.append(entry);
  }
  return folders;
}

struct FoundBackup {
  QString folder;
  SegmentBackupMetadata record;
};

// Readable backups of every root, once per id, in root then listing order.
QList<FoundBackup> listBackups(const SegmentBackupLocations& locations, const UnifiedLogger& log) {
  QList<FoundBackup> found;
  QSet<QString> seen;
  for (const QString& root : locations.recordingsDirectories()) {
    const Kind kind = BackupFileAccess::kindOf(root);
    // Normal for a fallback root that was never needed, hence no log line.
    if (kind == Kind::missing) continue;
    if (kind != Kind::folder || !QFileInfo(root).isReadable()) {
      log.error(QStringLiteral("Failed to enumerate %1: %2").arg(root, QStringLiteral("not a readable folder")));
      continue;
    }
    for (const QFileInfo& entry : backupFoldersOf(root)) {
      QString error;
      const auto record = examineFolder(entry.filePath(), log, &error);
      if (!record) {
        // An empty error means that examineFolder found nothing to report or has logged the reason
        // itself, so only undecodable records are logged here.
        if (!error.isEmpty()) log.error(QStringLiteral("Failed to parse metadata for %1: %2").arg(entry.fileName(), error));
        continue;
      }
      // Within one root the folder name equals the id and cannot repeat. A second sighting
      // therefore comes from a later root, or from two bases that name the same place, and the
      // preferred root wins.
      if (seen.contains(record->id)) continue;
      seen.insert(record->id);
      found.append(FoundBackup{entry.filePath(), *record});
    }
  }
  return found;
}

// The backup of `id`: the folder of that name in the first root that holds
// it, else the first folder whose record has it as file id.
std::optional<FoundBackup> findRecordingDirectory(const QString& id, const SegmentBackupLocations& locations,
                                                  const UnifiedLogger& log) {
  const QStringList roots = locations.recordingsDirectories();
  // Only an id of this form is used as part of a path. Any other string is merely compared with
  // the file ids stored in the records.
  if (SegmentBackupManager::isRecordingIdForm(id)) {
    for (const QString& root : roots) {
      if (BackupFileAccess::kindOf(root) != Kind::folder) continue;
      const QString folder = QDir(root).filePath(id);
      // A folder whose record cannot be used does not end the search: the next root is tried, and
      // after the last one the scan.
      if (const auto record = examineFolder(folder, log)) {
        log.info(QStringLiteral("Found recording by direct UUID match: %1").arg(id));
        return FoundBackup{folder, *record};
      }
    }
  }
  log.info(QStringLiteral("Direct UUID match failed for %1, scanning by fileId...").arg(printable(id)));
  for (const QString& root : roots) {
    if (BackupFileAccess::kindOf(root) != Kind::folder) continue;
    for (const QFileInfo& entry : backupFoldersOf(root)) {
      const auto record = examineFolder(entry.filePath(), log);
      // An id of UUID form also gets here when no folder bears its name, because a file id may
      // have that form too.
      if (record && record->fileId && *record->fileId == id) {
        log.info(QStringLiteral("Found recording by fileId match: %1 -> UUID: %2").arg(printable(id), record->id));
        return FoundBackup{entry.filePath(), *record};
      }
    }
  }
  log.error(QStringLiteral("Recording not found by UUID or fileId: %1").arg(printable(id)));
  return std::nullopt;
}

// Clean-up and finalizeRecording both delete through here. A folder on the active list is refused,
// so finalizeRecording has to take its own folder off the list before it calls.
bool removeBackup(const QString& folder, const QString& id, const UnifiedLogger& log) {
  if (ActiveBackups::contains(folder)) {
    log.error(QStringLiteral("Refused to clean up recording %1: it is being recorded").arg(printable(id)));
    return false;
  }
  if (BackupFileAccess::removeFolder(folder)) {
    log.info(QStringLiteral("Cleaned up recording: %1 at %2").arg(printable(id), folder));
    return true;
  }
  log.error(QStringLiteral("Failed to cleanup recording %1: %2").arg(printable(id), QStringLiteral("cannot remove ") + folder));
  return false;
}

}  // namespace

// recordingId and metadata are set together by startNewRecording and reset together by
// finalizeRecording; folder has a meaning only while recordingId is set. Reach these fields
// through runOnQueue as long as the worker runs, since they have no lock.
struct SegmentBackupManager::State {
  std::optional<QString> recordingId;
  std::optional<SegmentBackupMetadata> metadata;
  // The active recording's folder, in the root picked when it started.
  QString folder;
};

SegmentBackupManager::SegmentBackupManager(SegmentBackupLocations locations)
    : locations_(std::move(locations)),
      logger_(QStringLiteral("io.vantrel.app"), QStringLiteral("SegmentBackupManager")),
      state_(std::make_unique<State>()),
      segmentQueue_(new QThread),
      queueContext_(new QObject) {
  segmentQueue_->setObjectName(QStringLiteral("io.vantrel.segment.backup"));
  // The context object has no parent, which moveToThread requires. Work posted to it runs in the
  // worker's event loop, one piece at a time; what is posted before the loop has started waits for
  // it.
  queueContext_->moveToThread(segmentQueue_);
  segmentQueue_->start(QThread::HighPriority);
}

SegmentBackupManager::~SegmentBackupManager() {
  // The order matters: once wait returns, no work can run any more, so the context object may be
  // deleted from this thread and state_ read directly. The destructor must not run on the worker,
  // which cannot wait for itself.
  segmentQueue_->quit();
  segmentQueue_->wait();
  delete queueContext_;
  delete segmentQueue_;
  // A backup dropped without finalising stays for recovery, and clean-up may take it from now on.
  if (state_->recordingId) ActiveBackups::remove(state_->folder);
}

// Returns only when the work is done, which is why the lambdas may capture the caller's locals by
// reference and store results in them. The price is that the caller waits through the disk writes.
template <typename Work>
void SegmentBackupManager::runOnQueue(Work&& work) const {
  // A blocking call from the worker to itself would wait for ever, so there the work runs at once.
  if (QThread::currentThread() == segmentQueue_) {
    work();
    return;
  }
  QMetaObject::invokeMethod(queueContext_, std::forward<Work>(work), Qt::BlockingQueuedConnection);
}

// Picks the first usable root in order of preference. Only the application data root is tried out;
// the other two are returned untested, and a failure there shows when startNewRecording makes its
// folder.
QString SegmentBackupManager::getRecordingsDirectory(const QString& recordingId) const {
  if (const auto root = locations_.applicationSupportRoot()) {
    // A name of this recording's own: two writers starting at once must not
    // remove each other's test folder.
    const QString probe = QDir(*root).filePath(QStringLiteral(".write_test-") + recordingId);
    // Tests the root by really creating something in it. mkpath also makes the missing parents,
    // the root among them, while rmdir takes away the test folder alone.
    const bool written = QDir().mkpath(probe) && QDir().rmdir(probe);
    // Listing and lookup skip a root that kindOf does not call a folder, so a recording written
    // into one would not be found again.
    if (written && BackupFileAccess::kindOf(*root) == Kind::folder) {
      logger_.info(QStringLiteral("Segment recordings directory (Application Support): %1").arg(*root));
      return *root;
    }
    logger_.error(QStringLiteral("Application Support not writable: %1")
                      .arg(written ? *root + QStringLiteral(" is not a folder") : QStringLiteral("cannot create ") + probe));
  }
  if (const auto root = locations_.cachesRoot()) {
    logger_.info(QStringLiteral("Segment recordings directory (Caches fallback): %1").arg(*root));
    return *root;
  }
  const QString root = locations_.temporaryRoot();
  logger_.error(
      QStringLiteral("Using temp directory for segment recordings (not ideal for crash recovery): %1").arg(root));
  return root;
}

// Writes the whole record anew each time and must run on the worker. A failure is logged and not
// passed on: the record in memory stays complete, and the next save that works brings the file up
// to date.
void SegmentBackupManager::saveMetadata() const {
  if (!state_->recordingId || !state_->metadata) return;
  const QString path = QDir(state_->folder).filePath(QLatin1String(kMetadataFile));
  QString error;
  if (!writeAtomically(path, state_->metadata->toJson(), &error)) {
    logger_.error(QStringLiteral("Failed to save metadata: %1").arg(error));
  }
}

std::optional<QString> SegmentBackupManager::startNewRecording(const QString& teamId, const QString& folderId,
                                                               const QString& fileName,
                                                               SegmentBackupRecordingType recordingType,
                                                               const QString& contentType) {
  // Read on the caller's thread: the clock belongs to it, not to the worker.
  const QDateTime now = timing::Clock::current().now();
  std::optional<QString> result;
  runOnQueue([&] {
    // Without braces the id has the form isRecordingIdForm accepts, so the folder can later be
    // found directly by its name.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    logger_.info(QStringLiteral("Starting segment backup for: %1 (type: %2)")
                     .arg(fileName, segmentBackupRecordingTypeName(recordingType)));
    // The root is picked once: every save of this recording goes to the folder made here.
    const QString folder = QDir(getRecordingsDirectory(id)).filePath(id);
    // Nothing in state_ has changed up to here. On failure the caller gets no id, and a recording
    // that was active before stays active.
    if (!QDir().mkpath(folder)) {
      logger_.error(QStringLiteral("Failed to create recording directory: %1").arg(QStringLiteral("cannot create ") + folder));
      return;
    }
    logger_.info(QStringLiteral("Created segment backup directory: %1").arg(folder));
    SegmentBackupMetadata record;
    record.id = id;
    record.teamId = teamId;
    record.folderId = folderId;
    record.fileName = fileName;
    record.recordingType = recordingType;
    record.contentType = contentType;
    record.createdAt = now;
    record.lastModified = now;
    // Starting again without finalizeRecording releases the earlier recording: its folder stays on
    // disk for recovery, and clean-up may take it. This has to come before folder is assigned, or
    // the old path would stay on the active list.
    if (state_->recordingId) ActiveBackups::remove(state_->folder);
    state_->recordingId = id;
    state_->metadata = record;
    state_->folder = folder;
    // Listed before the record is written, so clean-up cannot read a record whose folder is not
    // yet marked as active.
    ActiveBackups::add(folder);
    // The id is returned even if this first save fails; the record is written again with the next
    // segment.
    saveMetadata();
    result = id;
  });
  return result;
}

void SegmentBackupManager::saveSegment(const QByteArray& data, int segmentType, qint64 segmentIndex) {
  const QDateTime now = timing::Clock::current().now();
  runOnQueue([&] {
    if (!state_->recordingId) {
      logger_.error(QStringLiteral("No active recording for segment backup"));
      return;
    }
    QString name;
    FMP4SegmentInfo entry;
    if (segmentType == kInitializationSegment) {
      name = QLatin1String(kInitFile);
      entry = {-1, QStringLiteral("init"), data.size()};
      logger_.info(QStringLiteral("Saving initialization segment, size: %1 bytes").arg(data.size()));
    } else if (segmentType == kSeparableSegment) {
      name = FMP4SegmentInfo::mediaFileName(segmentIndex);
      entry = {segmentIndex, QStringLiteral("media"), data.size()};
      logger_.info(QStringLiteral("Saving media segment #%1, size: %2 bytes").arg(segmentIndex).arg(data.size()));
    } else {
      logger_.error(QStringLiteral("Unknown segment type, skipping"));
      return;
    }
    // The file is written first and the record second. A crash in between leaves a file that no
    // entry names, not an entry that promises data which is absent.
    const QString path = QDir(state_->folder).filePath(name);
    QString error;
    // A segment that could not be written gets no entry, and the recording goes on. If a later
    // index is saved, recoverRecording notices the gap in the numbers.
    if (!writeAtomically(path, data, &error)) {
      logger_.error(QStringLiteral("❌ Failed to save segment %1: %2").arg(name, error));
      return;
    }
    // This test only chooses the log line; the entry is added in both cases.
    if (QFileInfo::exists(path)) {
      logger_.info(QStringLiteral("✅ Segment written successfully: %1").arg(path));
    } else {
      logger_.error(QStringLiteral("❌ Segment file not found after write: %1").arg(path));
    }
    if (state_->metadata) {
      // Saving an index again replaces the file but appends a second entry, so the list can hold
      // duplicates.
      state_->metadata->segments.append(entry);
      state_->metadata->lastModified = now;
    }
    saveMetadata();
  });
}

void SegmentBackupManager::updateFileId(const QString& fileId) {
  runOnQueue([&] {
    if (!state_->metadata) {
      logger_.error(QStringLiteral("Cannot update fileId - no active recording metadata"));
      return;
    }
    // From the save on, the backup can be found by this file id as well as by its own id.
    // lastModified is left alone, so the backup's age and its place in the sorted lists do not
    // change.
    state_->metadata->fileId = fileId;
    saveMetadata();
    logger_.info(QStringLiteral("Updated segment backup metadata with fileId: %1").arg(fileId));
  });
}

void SegmentBackupManager::finalizeRecording() {
  runOnQueue([&] {
    if (!state_->recordingId) {
      logger_.error(QStringLiteral("No recording to finalize"));
      return;
    }
    logger_.info(QStringLiteral("Finalizing recording %1 - cleaning up backup segments").arg(*state_->recordingId));
    // Must come before removeBackup, which refuses a folder that is still on the active list.
    ActiveBackups::remove(state_->folder);
    if (BackupFileAccess::kindOf(state_->folder) == Kind::missing) {
      logger_.info(QStringLiteral("Recording %1 not found - may already be cleaned up").arg(*state_->recordingId));
    } else {
      removeBackup(state_->folder, *state_->recordingId, logger_);
    }
    // Cleared even when the removal failed: the folder then remains as an ordinary leftover that
    // clean-up can take later.
    state_->recordingId.reset();
    state_->metadata.reset();
    state_->folder.clear();
  });
}

std::optional<QString> SegmentBackupManager::recordingId() const {
  std::optional<QString> id;
  runOnQueue([&] { id = state_->recordingId; });
  return id;
}

// Waits for work queued earlier and returns a copy, which later saves do not change.
std::optional<SegmentBackupMetadata> SegmentBackupManager::metadata() const {
  std::optional<SegmentBackupMetadata> record;
  runOnQueue([&] { record = state_->metadata; });
  return record;
}

// Refuses what could act as a path or break up a log line: an empty id, slashes, backslashes, two
// dots in a row and control characters. "a.b" passes, "a..b" does not. The rule is looser than
// isRecordingIdForm because file ids are accepted here too.
bool SegmentBackupManager::isAcceptableId(const QString& id) {
  if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.contains(QLatin1Char('\\')) ||
      id.contains(QLatin1String(".."))) {
    return false;
  }
  return std::none_of(id.begin(), id.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Hex digits in groups of 8, 4, 4, 4 and 12, in either case. The pattern is built once and shared
// by later calls.
bool SegmentBackupManager::isRecordingIdForm(const QString& id) {
  static const QRegularExpression form(
      QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
  return form.match(id).hasMatch();
}

QList<SegmentBackupMetadata> SegmentBackupManager::getIncompleteRecordings(const SegmentBackupLocations& locations) {
  const UnifiedLogger log = backupLogger();
  QList<SegmentBackupMetadata> found;
  // ActiveBackups is not asked here, so a recording still being written is listed as soon as it
  // has both kinds of entry.
  for (const FoundBackup& backup : listBackups(locations, log)) {
    const SegmentBackupMetadata& record = backup.record;
    if (!record.hasInitEntry() || record.segmentCount() == 0) continue;
    found.append(record);
    log.info(QStringLiteral("Found recoverable recording: %1 (%2 segments) at %3")
                 .arg(record.fileName)
                 .arg(record.segmentCount())
                 .arg(QFileInfo(backup.folder).path()));
  }
  // Newest first. Being stable, the sort leaves records of equal time in root order, then name
  // order.
  std::stable_sort(found.begin(), found.end(), [](const SegmentBackupMetadata& a, const SegmentBackupMetadata& b) {
    return a.lastModified > b.lastModified;
  });
  return found;
}

// Counts only the backups getIncompleteRecordings returns. True is no promise that a rebuild
// works, since only the records are read here and not the segment files.
bool SegmentBackupManager::hasBackupOfFile(const QString& fileId, const SegmentBackupLocations& locations) {
  if (fileId.isEmpty()) return false;
  const QList<SegmentBackupMetadata> backups = getIncompleteRecordings(locations);
  return std::any_of(backups.cbegin(), backups.cend(),
                     [&](const SegmentBackupMetadata& backup) { return backup.fileId == fileId; });
}

// Joins init.mp4 and the readable media segments, by rising index, into one file. Appending the
// bytes is enough, because each fragment of a fragmented MP4 brings its own header and relies only
// on the movie header at the start. Lost segments make the result partial; a failure returns a
// default result. The segments stay in the backup folder, whose removal is left to
// cleanupRecording.
SegmentRecoveryResult SegmentBackupManager::recoverRecording(const QString& id,
                                                             const SegmentBackupLocations& locations) {
  const UnifiedLogger log = backupLogger();
  SegmentRecoveryResult result;
  if (!isAcceptableId(id)) {
    log.error(QStringLiteral("Refused recording id for recovery: %1").arg(printable(id)));
    return result;
  }
  const auto found = findRecordingDirectory(id, locations, log);
  if (!found) {
    log.error(QStringLiteral("Metadata not found for recording %1 in any storage location").arg(printable(id)));
    log.info(QStringLiteral("Searched directories: %1").arg(locations.recordingsDirectories().join(QStringLiteral(", "))));
    return result;
  }
  const QString& folder = found->folder;
  const SegmentBackupMetadata& record = found->record;
  log.info(QStringLiteral("Found recording at: %1").arg(folder));
  log.info(QStringLiteral("Recovering recording: %1 (type: %2)")
               .arg(record.fileName, segmentBackupRecordingTypeName(record.recordingType)));
  const QString extension =
      record.recordingType == SegmentBackupRecordingType::audioOnly ? QStringLiteral("m4a") : QStringLiteral("mp4");

  const auto outputFolder = locations.recoveredDirectory();
  if (!outputFolder) {
    log.error(QStringLiteral("Failed to get Application Support directory"));
    return result;
  }
  if (!QDir().mkpath(*outputFolder) || BackupFileAccess::kindOf(*outputFolder) != Kind::folder) {
    log.error(QStringLiteral("Failed to create recovered_recordings directory: %1")
                  .arg(QStringLiteral("cannot create ") + *outputFolder));
    return result;
  }
  // Named after the id that was asked for, not the one in the record: "a:b" gives
  // recovered_a_b.mp4. Asking by file id and by recording id therefore gives two different files.
  const QString output =
      QDir(*outputFolder).filePath(QStringLiteral("recovered_") + outputNamePart(id) + QLatin1Char('.') + extension);
  // A failed rebuild must not leave an older file looking like its result.
  QFile::remove(output);

  // Assembled under a temporary name: the output exists only once every byte is in.
  QSaveFile stream(output);
  if (!stream.open(QIODevice::WriteOnly)) {
    log.error(QStringLiteral("Failed to create output stream"));
    return result;
  }
  // On failure the save is cancelled and false returned. The callers then return a fresh result,
  // because bytesWritten may already have grown.
  auto writeAll = [&](const QByteArray& data, const QString& what) {
    if (stream.write(data) == data.size()) {
      result.bytesWritten += data.size();
      return true;
    }
    log.error(QStringLiteral("Failed to write %1 to %2: %3").arg(what, output, stream.errorString()));
    stream.cancelWriting();
    return false;
  };

  QString error;
  const auto init =
      BackupFileAccess::readRegularFile(QDir(folder).filePath(QLatin1String(kInitFile)), kMaxInitBytes, &error);
  // An unreadable file and one of the wrong structure both end the rebuild here: no fragment can
  // be decoded without the movie header.
  if (!init || !FMP4BoxStructure::isInitializationSegment(*init)) {
    log.error(QStringLiteral("Failed to read init segment: %1").arg(init ? QStringLiteral("not an initialization segment") : error));
    stream.cancelWriting();
    return result;
  }
  if (!writeAll(*init, QStringLiteral("init segment"))) return SegmentRecoveryResult{};
  FMP4BoxStructure::Timeline timeline;
  timeline.addInitializationSegment(*init);
  log.info(QStringLiteral("Wrote init segment: %1 bytes").arg(init->size()));

  QList<qint64> indexes;
  qint64 badEntries = 0;
  for (const FMP4SegmentInfo& entry : record.segments) {
    if (!entry.isMedia()) continue;
    // A negative index names no media segment. It is counted, so that the result still shows as
    // partial.
    if (entry.index < 0) {
      ++badEntries;
    } else {
      indexes.append(entry.index);
    }
  }
  std::sort(indexes.begin(), indexes.end());
  // A segment saved twice replaced its file; writing it twice would repeat its samples.
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());

  // Adds the whole gap to the count but lists indexes only up to kListedMissing in total. With 3
  // expected and 6 found, from is 3 and count is 3, which lists 3, 4 and 5. A count of 0 changes
  // nothing.
  auto addMissing = [&](qint64 from, qint64 count) {
    result.missingSegmentCount += count;
    for (qint64 i = 0; i < count && result.missingSegments.size() < SegmentRecoveryResult::kListedMissing; ++i) {
      result.missingSegments.append(from + i);
    }
  };
  // The record is read from disk: an index far beyond what the recording's
  // length and the folder's entries can account for names no segment of it,
  // and must not turn into a gap of millions of segments.
  const double seconds = segmentSeconds(record.recordingType);
  // Starts at the type's usual first index, or lower if the record has one. A screen recording
  // holding 2 and 3 starts at 1, so 1 is reported missing; one holding 0 starts at 0.
  const qint64 first = indexes.isEmpty() ? firstMediaIndex(record.recordingType)
                                         : std::min(firstMediaIndex(record.recordingType), indexes.front());
  // Not below zero, should the clock have been set back during the recording.
  const double recordedSeconds = std::max<qint64>(0, record.createdAt.secsTo(record.lastModified));
  // Example: a screen recording of 95 s gives ceil(9.5) + 1 = 11, and with first = 1 the limit is
  // 12, so index 11 is accepted and 12 is not. With 20 different indexes on record the 20 wins and
  // the limit is 21, so an unbroken run passes even when the times are wrong.
  const qint64 limit = first + std::max<qint64>(indexes.size(), qint64(std::ceil(recordedSeconds / seconds)) + 1);
  qint64 expected = first;
  qint64 joined = 0;
  for (const qint64 index : indexes) {
    // The indexes rise, so all later ones are over the limit too; the loop goes on only to count
    // them.
    if (index >= limit) {
      ++badEntries;
      continue;
    }
    // An index the record skips is a segment whose save failed.
    addMissing(expected, index - expected);
    // Moved on before the file is read, so a segment that turns out unreadable is counted once
    // below and not again as part of the next gap.
    expected = index + 1;
    const auto data = BackupFileAccess::readRegularFile(QDir(folder).filePath(FMP4SegmentInfo::mediaFileName(index)),
                                                        kMaxSegmentBytes, &error);
    if (!data || !FMP4BoxStructure::isMediaSegment(*data)) {
      log.error(QStringLiteral("Failed to read segment %1, skipping: %2")
                    .arg(index)
                    .arg(data ? QStringLiteral("not a media segment") : error));
      addMissing(index, 1);
      continue;
    }
    // Unlike an unreadable segment, a failed write ends the rebuild, since the output would be
    // broken in the middle.
    if (!writeAll(*data, QStringLiteral("segment %1").arg(index))) return SegmentRecoveryResult{};
    timeline.addMediaSegment(*data);
    ++joined;
  }
  if (badEntries > 0) {
    log.error(QStringLiteral("Left out %1 media entries beyond what the recording can hold").arg(badEntries));
    // These entries raise the count without being listed by index.
    result.missingSegmentCount += badEntries;
  }
  // An initialization segment alone plays as nothing: uploaded, it would
  // stand for the recording while holding none of it.
  if (joined == 0) {
    log.error(QStringLiteral("Recording %1 holds no media segment: nothing to recover").arg(printable(id)));
    stream.cancelWriting();
    return SegmentRecoveryResult{};
  }
  if (!stream.commit()) {
    log.error(QStringLiteral("Failed to write %1: %2").arg(output, stream.errorString()));
    return SegmentRecoveryResult{};
  }
  result.partial = result.missingSegmentCount > 0;
  // An estimate at full segment length: 3 missing segments of an audio-only recording count as 3 *
  // 5 = 15 seconds.
  result.missingSeconds = double(result.missingSegmentCount) * seconds;
  result.joinedSegments = joined;
  // What the fragments say; segments of unreadable timing count at the writer's length.
  result.durationSeconds = timeline.seconds().value_or(double(joined) * seconds);
  result.path = output;
  log.info(QStringLiteral("Successfully recovered recording: %1 (%2 bytes, %3 segments)")
               .arg(output)
               .arg(result.bytesWritten)
               .arg(joined));
  if (result.partial) {
    QStringList missing;
    for (const qint64 index : result.missingSegments) missing << QString::number(index);
    // Reached when the list was cut at its limit, and also when bad entries were counted without
    // an index.
    if (result.missingSegmentCount > result.missingSegments.size()) missing << QStringLiteral("…");
    log.error(QStringLiteral("Recovered recording is partial, %1 segments missing (about %2 s): %3")
                  .arg(result.missingSegmentCount)
                  .arg(result.missingSeconds)
                  .arg(missing.join(QStringLiteral(", "))));
  }
  return result;
}

// Takes its arguments by value, because references could dangle while the coroutine is suspended;
// the worker has copies of its own.
QCoro::Task<SegmentRecoveryResult> SegmentBackupManager::recoverRecordingInBackground(
    QString id, SegmentBackupLocations locations) {
  QPromise<SegmentRecoveryResult> promise;
  // The future must be taken before the promise is moved into the thread's lambda. QPromise can
  // only be moved, and the lambda is mutable so that it can call the promise's non-const methods.
  QFuture<SegmentRecoveryResult> future = promise.future();
  QThread* worker = QThread::create([promise = std::move(promise), id, locations]() mutable {
    promise.start();
    promise.addResult(recoverRecording(id, locations));
    promise.finish();
  });
  worker->setObjectName(QStringLiteral("io.vantrel.segment.recovery"));
  // The thread object frees itself after the run, so nothing here has to keep or join it.
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
  co_return co_await future;
}

// True means that the backup was removed or that none was found, so a second call for the same id
// succeeds as well. False means a refused id, a recording in progress or a folder that could not
// be removed.
bool SegmentBackupManager::cleanupRecording(const QString& id, const SegmentBackupLocations& locations) {
  const UnifiedLogger log = backupLogger();
  if (!isAcceptableId(id)) {
    log.error(QStringLiteral("Refused recording id for clean-up: %1").arg(printable(id)));
    return false;
  }
  const auto found = findRecordingDirectory(id, locations, log);
  if (!found) {
    log.info(QStringLiteral("Recording %1 not found - may already be cleaned up").arg(printable(id)));
    return true;
  }
  return removeBackup(found->folder, id, log);
}

void SegmentBackupManager::cleanupOldRecordings(int olderThanDays, int maxCount,
                                                const SegmentBackupLocations& locations) {
  const UnifiedLogger log = backupLogger();
  // The day count comes from the app over the channel; keep the product of seconds sane.
  const qint64 days = std::clamp(olderThanDays, 1, kMaxDays);
  const qsizetype keep = std::max(maxCount, 0);
  const QDateTime cutoff = timing::Clock::current().now().addSecs(-days * 24 * 60 * 60);
  // Takes only backups with an initialization entry and at least one segment, newest first.
  // Folders without a readable record are neither counted nor removed.
  auto listed = [&] {
    QList<FoundBackup> backups;
    for (const FoundBackup& b : listBackups(locations, log)) {
      if (b.record.hasInitEntry() && b.record.segmentCount() > 0) backups.append(b);
    }
    std::stable_sort(backups.begin(), backups.end(), [](const FoundBackup& a, const FoundBackup& b) {
      return a.record.lastModified > b.record.lastModified;
    });
    return backups;
  };
  // Each backup is removed by the folder it was read from, never by the id its record names.
  qint64 deleted = 0;
  for (const FoundBackup& backup : listed()) {
    // The active list is asked before removeBackup, which would log a refusal. A backup exactly as
    // old as the cutoff stays.
    if (backup.record.lastModified < cutoff && !ActiveBackups::contains(backup.folder) &&
        removeBackup(backup.folder, backup.record.id, log)) {
      ++deleted;
    }
  }
  // Read from disk again, so backups removed for their age no longer take up places within the
  // limit.
  const QList<FoundBackup> remaining = listed();
  qint64 excess = 0;
  qsizetype kept = 0;
  for (const FoundBackup& backup : remaining) {
    // The recording in progress is kept and counts towards the limit.
    if (kept < keep || ActiveBackups::contains(backup.folder)) {
      ++kept;
      continue;
    }
    if (removeBackup(backup.folder, backup.record.id, log)) ++excess;
  }
  if (excess > 0) log.info(QStringLiteral("Enforced max count limit: kept %1, deleted %2").arg(kept).arg(excess));
  deleted += excess;
  if (deleted > 0) log.info(QStringLiteral("Cleaned up %1 old/excess recordings").arg(deleted));
}

}  // namespace runner

#include "runner/backup/SegmentBackupManager.h"

#include "timing/Clock.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QThread>
#include <QUuid>

#include <algorithm>

namespace runner {
namespace {

constexpr auto kMetadataFile = "metadata.json";
constexpr auto kInitFile = "init.mp4";
constexpr int kMaxDays = 3650;
constexpr qsizetype kMaxOutputNameLength = 200;

UnifiedLogger backupLogger() {
  return UnifiedLogger(QStringLiteral("io.vantrel.app"), QStringLiteral("SegmentBackupManager"));
}

// Written under a temporary name and renamed over the target, so a reader
// (or a crash) never sees half a file under the real name.
bool writeAtomically(const QString& path, const QByteArray& data, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    *error = file.errorString();
    return false;
  }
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

std::optional<QByteArray> readWhole(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return data;
}

std::optional<SegmentBackupMetadata> readRecord(const QString& folder, QString* error) {
  const auto json = readWhole(QDir(folder).filePath(QLatin1String(kMetadataFile)));
  if (!json) {
    *error = QStringLiteral("cannot read metadata.json");
    return std::nullopt;
  }
  return SegmentBackupMetadata::fromJson(*json, error);
}

// A file name that cannot leave the output folder nor surprise a shell.
QString outputNamePart(const QString& id) {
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

}  // namespace

struct SegmentBackupManager::State {
  std::optional<QString> recordingId;
  std::optional<SegmentBackupMetadata> metadata;
};

SegmentBackupManager::SegmentBackupManager(SegmentBackupLocations locations)
    : locations_(std::move(locations)),
      logger_(QStringLiteral("io.vantrel.app"), QStringLiteral("SegmentBackupManager")),
      state_(std::make_unique<State>()),
      segmentQueue_(new QThread),
      queueContext_(new QObject) {
  segmentQueue_->setObjectName(QStringLiteral("io.vantrel.segment.backup"));
  queueContext_->moveToThread(segmentQueue_);
  segmentQueue_->start(QThread::HighPriority);
}

SegmentBackupManager::~SegmentBackupManager() {
  segmentQueue_->quit();
  segmentQueue_->wait();
  delete queueContext_;
  delete segmentQueue_;
}

template <typename Work>
void SegmentBackupManager::runOnQueue(Work&& work) const {
  if (QThread::currentThread() == segmentQueue_) {
    work();
    return;
  }
  QMetaObject::invokeMethod(queueContext_, std::forward<Work>(work), Qt::BlockingQueuedConnection);
}

QString SegmentBackupManager::getRecordingsDirectory() const {
  if (const auto root = locations_.applicationSupportRoot()) {
    const QString probe = QDir(*root).filePath(QStringLiteral(".write_test"));
    if (QDir().mkpath(probe) && QDir().rmdir(probe)) {
      logger_.info(QStringLiteral("Segment recordings directory (Application Support): %1").arg(*root));
      return *root;
    }
    logger_.error(QStringLiteral("Application Support not writable: %1").arg(QStringLiteral("cannot create ") + probe));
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

void SegmentBackupManager::saveMetadata() const {
  if (!state_->recordingId || !state_->metadata) return;
  const QString path =
      QDir(getRecordingsDirectory()).filePath(*state_->recordingId + QLatin1Char('/') + QLatin1String(kMetadataFile));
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
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    logger_.info(QStringLiteral("Starting segment backup for: %1 (type: %2)")
                     .arg(fileName, segmentBackupRecordingTypeName(recordingType)));
    const QString folder = QDir(getRecordingsDirectory()).filePath(id);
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
    state_->recordingId = id;
    state_->metadata = record;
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
    const QString path = QDir(getRecordingsDirectory()).filePath(*state_->recordingId + QLatin1Char('/') + name);
    QString error;
    if (!writeAtomically(path, data, &error)) {
      logger_.error(QStringLiteral("❌ Failed to save segment %1: %2").arg(name, error));
      return;
    }
    if (QFileInfo::exists(path)) {
      logger_.info(QStringLiteral("✅ Segment written successfully: %1").arg(path));
    } else {
      logger_.error(QStringLiteral("❌ Segment file not found after write: %1").arg(path));
    }
    if (state_->metadata) {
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
    cleanupRecording(*state_->recordingId, locations_);
    state_->recordingId.reset();
    state_->metadata.reset();
  });
}

std::optional<QString> SegmentBackupManager::recordingId() const {
  std::optional<QString> id;
  runOnQueue([&] { id = state_->recordingId; });
  return id;
}

std::optional<SegmentBackupMetadata> SegmentBackupManager::metadata() const {
  std::optional<SegmentBackupMetadata> record;
  runOnQueue([&] { record = state_->metadata; });
  return record;
}

bool SegmentBackupManager::isAcceptableId(const QString& id) {
  if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.contains(QLatin1Char('\\')) ||
      id.contains(QLatin1String(".."))) {
    return false;
  }
  return std::none_of(id.begin(), id.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

bool SegmentBackupManager::isRecordingIdForm(const QString& id) {
  static const QRegularExpression form(
      QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
  return form.match(id).hasMatch();
}

std::optional<QString> SegmentBackupManager::findRecordingDirectory(const QString& id,
                                                                    const SegmentBackupLocations& locations) {
  const UnifiedLogger log = backupLogger();
  const QStringList roots = locations.recordingsDirectories();
  if (isRecordingIdForm(id)) {
    for (const QString& root : roots) {
      const QString folder = QDir(root).filePath(id);
      if (QFileInfo::exists(QDir(folder).filePath(QLatin1String(kMetadataFile)))) {
        log.info(QStringLiteral("Found recording by direct UUID match: %1").arg(id));
        return folder;
      }
    }
  }
  log.info(QStringLiteral("Direct UUID match failed for %1, scanning by fileId...").arg(printable(id)));
  for (const QString& root : roots) {
    const QDir dir(root);
    if (!dir.exists()) continue;
    const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
      QString error;
      const auto record = readRecord(entry.filePath(), &error);
      if (record && record->fileId && *record->fileId == id) {
        log.info(QStringLiteral("Found recording by fileId match: %1 -> UUID: %2").arg(printable(id), record->id));
        return entry.filePath();
      }
    }
  }
  log.error(QStringLiteral("Recording not found by UUID or fileId: %1").arg(printable(id)));
  return std::nullopt;
}

QList<SegmentBackupMetadata> SegmentBackupManager::getIncompleteRecordings(const SegmentBackupLocations& locations) {
  const UnifiedLogger log = backupLogger();
  QList<SegmentBackupMetadata> found;
  QSet<QString> seen;
  for (const QString& root : locations.recordingsDirectories()) {
    const QFileInfo rootInfo(root);
    if (!rootInfo.exists()) continue;
    if (!rootInfo.isDir() || !rootInfo.isReadable()) {
      log.error(QStringLiteral("Failed to enumerate %1: %2").arg(root, QStringLiteral("not a readable folder")));
      continue;
    }
    const QFileInfoList entries =
        QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
      if (!QFileInfo::exists(QDir(entry.filePath()).filePath(QLatin1String(kMetadataFile)))) continue;
      QString error;
      const auto record = readRecord(entry.filePath(), &error);
      if (!record) {
        log.error(QStringLiteral("Failed to parse metadata for %1: %2").arg(entry.fileName(), error));
        continue;
      }
      if (seen.contains(record->id)) continue;
      seen.insert(record->id);
      if (!record->hasInitEntry() || record->segmentCount() == 0) continue;
      found.append(*record);
      log.info(QStringLiteral("Found recoverable recording: %1 (%2 segments) at %3")
                   .arg(record->fileName)
                   .arg(record->segmentCount())
                   .arg(root));
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const SegmentBackupMetadata& a, const SegmentBackupMetadata& b) {
    return a.lastModified > b.lastModified;
  });
  return found;
}

SegmentRecoveryResult SegmentBackupManager::recoverRecording(const QString& id,
                                                             const SegmentBackupLocations& locations) {
  const UnifiedLogger log = backupLogger();
  SegmentRecoveryResult result;
  if (!isAcceptableId(id)) {
    log.error(QStringLiteral("Refused recording id for recovery: %1").arg(printable(id)));
    return result;
  }
  const auto folder = findRecordingDirectory(id, locations);
  if (!folder) {
    log.error(QStringLiteral("Metadata not found for recording %1 in any storage location").arg(printable(id)));
    log.info(QStringLiteral("Searched directories: %1").arg(locations.recordingsDirectories().join(QStringLiteral(", "))));
    return result;
  }
  log.info(QStringLiteral("Found recording at: %1").arg(*folder));

  const auto json = readWhole(QDir(*folder).filePath(QLatin1String(kMetadataFile)));
  if (!json) {
    log.error(QStringLiteral("Failed to read metadata for recording %1").arg(printable(id)));
    return result;
  }
  const auto record = SegmentBackupMetadata::fromJson(*json);
  if (!record) {
    log.error(QStringLiteral("Failed to decode metadata for recording %1").arg(printable(id)));
    return result;
  }
  log.info(QStringLiteral("Recovering recording: %1 (type: %2)")
               .arg(record->fileName, segmentBackupRecordingTypeName(record->recordingType)));
  const QString extension =
      record->recordingType == SegmentBackupRecordingType::audioOnly ? QStringLiteral("m4a") : QStringLiteral("mp4");

  const auto outputFolder = locations.recoveredDirectory();
  if (!outputFolder) {
    log.error(QStringLiteral("Failed to get Application Support directory"));
    return result;
  }
  if (!QDir().mkpath(*outputFolder)) {
    log.error(QStringLiteral("Failed to create recovered_recordings directory: %1")
                  .arg(QStringLiteral("cannot create ") + *outputFolder));
    return result;
  }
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
  auto writeAll = [&](const QByteArray& data, const QString& what) {
    if (stream.write(data) == data.size()) {
      result.bytesWritten += data.size();
      return true;
    }
    log.error(QStringLiteral("Failed to write %1 to %2: %3").arg(what, output, stream.errorString()));
    stream.cancelWriting();
    return false;
  };

  const auto init = readWhole(QDir(*folder).filePath(QLatin1String(kInitFile)));
  if (!init || init->isEmpty()) {
    log.error(QStringLiteral("Failed to read init segment"));
    stream.cancelWriting();
    return result;
  }
  if (!writeAll(*init, QStringLiteral("init segment"))) return SegmentRecoveryResult{};
  log.info(QStringLiteral("Wrote init segment: %1 bytes").arg(init->size()));

  QList<qint64> indexes;
  for (const FMP4SegmentInfo& entry : record->segments) {
    if (entry.isMedia()) indexes.append(entry.index);
  }
  std::sort(indexes.begin(), indexes.end());
  // A segment saved twice replaced its file; writing it twice would repeat its samples.
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());

  qint64 expected = 0;
  for (const qint64 index : indexes) {
    // An index the record skips is a segment whose save failed.
    for (; expected < index; ++expected) result.missingSegments.append(expected);
    expected = std::max(expected, index + 1);
    const auto data = readWhole(QDir(*folder).filePath(FMP4SegmentInfo::mediaFileName(index)));
    if (!data) {
      log.error(QStringLiteral("Failed to read segment %1, skipping").arg(index));
      result.missingSegments.append(index);
      continue;
    }
    if (!writeAll(*data, QStringLiteral("segment %1").arg(index))) return SegmentRecoveryResult{};
  }
  if (!stream.commit()) {
    log.error(QStringLiteral("Failed to write %1: %2").arg(output, stream.errorString()));
    return SegmentRecoveryResult{};
  }
  std::sort(result.missingSegments.begin(), result.missingSegments.end());
  result.partial = !result.missingSegments.isEmpty();
  result.path = output;
  log.info(QStringLiteral("Successfully recovered recording: %1 (%2 bytes, %3 segments)")
               .arg(output)
               .arg(result.bytesWritten)
               .arg(indexes.size()));
  if (result.partial) {
    QStringList missing;
    for (const qint64 index : result.missingSegments) missing << QString::number(index);
    log.error(QStringLiteral("Recovered recording is partial, segments missing: %1").arg(missing.join(QStringLiteral(", "))));
  }
  return result;
}

QCoro::Task<SegmentRecoveryResult> SegmentBackupManager::recoverRecordingInBackground(
    QString id, SegmentBackupLocations locations) {
  QPromise<SegmentRecoveryResult> promise;
  QFuture<SegmentRecoveryResult> future = promise.future();
  QThread* worker = QThread::create([promise = std::move(promise), id, locations]() mutable {
    promise.start();
    promise.addResult(recoverRecording(id, locations));
    promise.finish();
  });
  worker->setObjectName(QStringLiteral("io.vantrel.segment.recovery"));
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
  co_return co_await future;
}

void SegmentBackupManager::cleanupRecording(const QString& id, const SegmentBackupLocations& locations) {
  const UnifiedLogger log = backupLogger();
  if (!isAcceptableId(id)) {
    log.error(QStringLiteral("Refused recording id for clean-up: %1").arg(printable(id)));
    return;
  }
  const auto folder = findRecordingDirectory(id, locations);
  if (!folder) {
    log.info(QStringLiteral("Recording %1 not found - may already be cleaned up").arg(printable(id)));
    return;
  }
  if (QDir(*folder).removeRecursively()) {
    log.info(QStringLiteral("Cleaned up recording: %1 at %2").arg(printable(id), *folder));
  } else {
    log.error(QStringLiteral("Failed to cleanup recording %1: %2").arg(printable(id), QStringLiteral("cannot remove ") + *folder));
  }
}

void SegmentBackupManager::cleanupOldRecordings(int olderThanDays, int maxCount,
                                                const SegmentBackupLocations& locations) {
  const UnifiedLogger log = backupLogger();
  // The day count comes from the app over the channel; keep the product of seconds sane.
  const qint64 days = std::clamp(olderThanDays, 0, kMaxDays);
  const qsizetype keep = std::max(maxCount, 0);
  const QDateTime cutoff = timing::Clock::current().now().addSecs(-days * 24 * 60 * 60);
  qint64 deleted = 0;
  for (const SegmentBackupMetadata& record : getIncompleteRecordings(locations)) {
    if (record.lastModified < cutoff) {
      cleanupRecording(record.id, locations);
      ++deleted;
    }
  }
  const QList<SegmentBackupMetadata> remaining = getIncompleteRecordings(locations);
  if (remaining.size() > keep) {
    for (qsizetype i = keep; i < remaining.size(); ++i) cleanupRecording(remaining[i].id, locations);
    deleted += remaining.size() - keep;
    log.info(QStringLiteral("Enforced max count limit: kept %1, deleted %2").arg(keep).arg(remaining.size() - keep));
  }
  if (deleted > 0) log.info(QStringLiteral("Cleaned up %1 old/excess recordings").arg(deleted));
}

}  // namespace runner

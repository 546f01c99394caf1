/*
 * Keeps local copies of recordings in one folder and a list of them in the preferences, one JSON
 * text per entry. A save reserves a path, copies the file off the thread, then puts the new entry
 * at the front of the stored list. Both reading and saving enforce the limit through
 * withoutExcess, which deletes files but spares those that copiesStillNeeded names. Helpers report
 * trouble by throwing through fail; saveRecordingCopy and deleteRecording catch it, log it and
 * return none or false.
 */
#include "services/LocalRecordingsService.h"

#include "services/Preferences.h"
#include "services/models/PendingItem.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "utils/OffThread.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStandardPaths>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("LocalRecordingsService"));
  return instance;
}

const QString kKey = QString::fromLatin1(LocalRecordingsService::kPreferenceKey);

// Paths of copies whose bytes are still being written, by any service over
// the same folder.
QSet<QString>& copiesUnderWay() {
  // Static, so that all services in the process see each other's reservations.
  static QSet<QString> paths;
  return paths;
}

void fail(const QString& what) { throw std::runtime_error(what.toStdString()); }

QString folderUnder(const QString& documents) {
  // Stays empty rather than becoming a folder at the root of the file system; saveRecordingCopy
  // refuses an empty folder.
  if (documents.isEmpty()) return {};
  return documents + QLatin1Char('/') + QString::fromLatin1(LocalRecordingsService::kFolderName);
}

}  // namespace

LocalRecordingsService::LocalRecordingsService(Preferences& preferences, std::optional<QString> documentsDirectory)
    : preferences_(preferences), documentsDirectory_(std::move(documentsDirectory)) {}

QString LocalRecordingsService::defaultFolderPath() {
  return folderUnder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString LocalRecordingsService::folderPath() const {
  return documentsDirectory_ ? folderUnder(*documentsDirectory_) : defaultFolderPath();
}

// The copies that may be the only one of their recording: those a stored
// pending item (an upload under way, a failed one to retry, a recovered one)
// names as its backup. Completed items are never stored.
QSet<QString> LocalRecordingsService::copiesStillNeeded() const {
  QSet<QString> paths;
  const QStringList stored =
      preferences_.getStringList(QString::fromLatin1(PendingItem::kPreferenceKey)).value_or(QStringList());
  for (const QString& text : stored) {
    // Text that is not a JSON object yields an empty path here and is passed over, so one bad item
    // does not hide the others.
    const QString path = QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("localBackupPath")).toString();
    if (!path.isEmpty()) paths.insert(path);
  }
  return paths;
}

QCoro::Task<bool> LocalRecordingsService::saveRecording(QString sourcePath, QString name, double duration) {
  auto saving = saveRecordingCopy(std::move(sourcePath), std::move(name), duration);
  const std::optional<QString> copy = co_await saving;
  co_return copy.has_value();
}

QCoro::Task<bool> LocalRecordingsService::copyOffThread(QString from, QString to) {
  // The lambda holds its own copies of both paths for the other thread. QFile::copy does not
  // overwrite: it gives false when the target exists.
  auto copying = offThread([from, to] { return QFile::copy(from, to); });
  co_return co_await copying;
}

QCoro::Task<std::optional<QString>> LocalRecordingsService::saveRecordingCopy(QString sourcePath, QString name,
                                                                              double duration) {
  // Holds the path only while it stands in copiesUnderWay, so that after an exception in between,
  // the code below the catch takes the reservation back.
  QString reserved;
  try {
    const QString folder = folderPath();
    if (folder.isEmpty()) fail(QStringLiteral("No documents directory"));
    if (!QDir().mkpath(folder)) fail(QStringLiteral("Cannot create ") + folder);
    if (!QFile::exists(sourcePath)) fail(QStringLiteral("Source file not found: ") + sourcePath);
    const QString extension = sourcePath.endsWith(QStringLiteral(".mp4")) ? QStringLiteral(".mp4") : QStringLiteral(".m4a");
    // Two saves in one millisecond must not overwrite each other's copy, nor
    // one whose bytes are still on their way.
    qint64 started = Clock::current().now().toMSecsSinceEpoch();
    const auto taken = [&](qint64 id) {
      const QString path = folder + QLatin1Char('/') + QString::number(id) + extension;
      return QFile::exists(path) || copiesUnderWay().contains(path);
    };
    while (taken(started)) ++started;
    LocalRecording recording;
    recording.id = QString::number(started);
    recording.filePath = folder + QLatin1Char('/') + recording.id + extension;
    recording.name = name;
    recording.duration = duration;
    reserved = recording.filePath;
    copiesUnderWay().insert(reserved);
    auto copying = copyOffThread(sourcePath, recording.filePath);
    const bool copied = co_await copying;
    copiesUnderWay().remove(reserved);
    reserved.clear();
    if (!copied) fail(QStringLiteral("Cannot copy to ") + recording.filePath);
    // Taken after the copy, so it can be later than the id, which holds the time the save began.
    recording.createdAt = IsoDateTime::fromQDateTime(Clock::current().now().toLocalTime());

    // Read only after the wait: other saves or deletions may have changed the list during the
    // copy, and an older list would undo them when written back.
    QList<LocalRecording> recordings = readList();
    recordings.prepend(recording);
    recordings = withoutExcess(std::move(recordings));
    if (!writeList(recordings)) fail(QStringLiteral("Cannot write the list of local recordings"));
    co_return recording.filePath;
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("Error saving local recording"), QString::fromUtf8(e.what()));
  }
  if (!reserved.isEmpty()) copiesUnderWay().remove(reserved);
  co_return std::nullopt;
}

QCoro::Task<QList<LocalRecording>> LocalRecordingsService::getLocalRecordings() { co_return readList(); }

QCoro::Task<bool> LocalRecordingsService::deleteRecording(QString id) {
  try {
    QList<LocalRecording> recordings = readList();
    const auto it = std::find_if(recordings.begin(), recordings.end(),
                                 [&](const LocalRecording& recording) { return recording.id == id; });
    if (it == recordings.end()) co_return false;
    // The file goes before its entry: if it cannot be deleted, the entry stays and the deletion
    // can be tried again. A file that is already gone is no obstacle.
    if (QFile::exists(it->filePath) && !QFile::remove(it->filePath)) fail(QStringLiteral("Cannot delete ") + it->filePath);
    recordings.erase(it);
    if (!writeList(recordings)) fail(QStringLiteral("Cannot write the list of local recordings"));
    co_return true;
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("Error deleting local recording"), QString::fromUtf8(e.what()));
  }
  co_return false;
}

// Builds the list from the preferences, but is more than a read: with too many entries, trimmed
// deletes files and writes the shorter list back.
QList<LocalRecording> LocalRecordingsService::readList() {
  QList<LocalRecording> recordings;
  const QStringList stored = preferences_.getStringList(kKey).value_or(QStringList());
  for (const QString& text : stored) {
    // One broken entry must not cost the user the list of every other copy.
    try {
      QJsonParseError error;
      const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
      if (!document.isObject()) fail(QStringLiteral("Not a JSON object: ") + error.errorString());
      recordings.append(LocalRecording::fromJson(document.object()));
    } catch (const std::exception& e) {
      logger().warning(QStringLiteral("Skipping unreadable local recording entry"), QString::fromUtf8(e.what()));
    }
  }
  return trimmed(std::move(recordings));
}

// Brings a stored list that is too long down to the limit; a shorter one is returned in its stored
// order. If the cleanup fails, the caller still gets the full list, sorted, and the next read
// tries again.
QList<LocalRecording> LocalRecordingsService::trimmed(QList<LocalRecording> recordings) {
  if (recordings.size() <= kMaxRecordings) return recordings;
  const qsizetype count = recordings.size();
  // withoutExcess removes from the end, so the newest must come first. The stable sort leaves
  // entries with equal times in their stored order.
  std::stable_sort(recordings.begin(), recordings.end(),
                   [](const LocalRecording& a, const LocalRecording& b) { return a.createdAt > b.createdAt; });
  try {
    const QList<LocalRecording> kept = withoutExcess(recordings);
    // Every copy beyond five still needed: nothing to clean, nothing to say.
    if (kept.size() == count) return kept;
    logger().info(QStringLiteral("Cleaning up %1 excess recordings (current: %2, max: %3)")
                      .arg(count - kept.size())
                      .arg(count)
                      .arg(kMaxRecordings));
    if (!writeList(kept)) fail(QStringLiteral("Cannot write the list of local recordings"));
    logger().info(QStringLiteral("Cleanup completed. Kept %1 recordings, deleted %2 recordings")
                      .arg(kept.size())
                      .arg(count - kept.size()));
    return kept;
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("Error during recordings cleanup"), QString::fromUtf8(e.what()));
  }
  return recordings;
}

// Deletes the files of excess entries and returns the shortened list; storing it is left to the
// caller. Throws when a file cannot be deleted, which both callers catch.
QList<LocalRecording> LocalRecordingsService::withoutExcess(QList<LocalRecording> recordings) {
  const QSet<QString> needed = copiesStillNeeded();
  // Oldest first, but never a copy whose recording the service lacks: the
  // list then holds more than five until those are uploaded or deleted.
  for (qsizetype i = recordings.size() - 1; i >= 0 && recordings.size() > kMaxRecordings; --i) {
    const LocalRecording& excess = recordings.at(i);
    if (needed.contains(excess.filePath)) continue;
    if (QFile::exists(excess.filePath)) {
      if (!QFile::remove(excess.filePath)) fail(QStringLiteral("Cannot delete ") + excess.filePath);
      logger().info(QStringLiteral("Deleted excess recording file: ") + excess.name);
    }
    // Also reached when the file is already missing, so its entry does not linger in the list.
    recordings.removeAt(i);
  }
  return recordings;
}

// Replaces the whole stored list, so callers must pass every entry that is to remain.
bool LocalRecordingsService::writeList(const QList<LocalRecording>& recordings) {
  QStringList texts;
  for (const LocalRecording& recording : recordings) texts << recording.toJsonText();
  return preferences_.setStringList(kKey, texts);
}

}  // namespace app

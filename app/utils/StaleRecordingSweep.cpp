/*
 * Deletes leftover recordings by name pattern and age. The start-up entry point supplies the
 * folder, the patterns and the time to the general sweep, which takes all three as arguments and
 * so works on other folders and times as well.
 */
#include "utils/StaleRecordingSweep.h"

#include "utils/Clock.h"
#include "utils/Logger.h"
#include "utils/PrivateTempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace app {

namespace {

const Logger& logger() {
  static const Logger log(QStringLiteral("StaleRecordingSweep"));
  return log;
}

}  // namespace

QStringList StaleRecordingSweep::patterns() {
  return {QStringLiteral("dictation_recording_*.wav"), QStringLiteral("recording_*.m4a")};
}

int StaleRecordingSweep::sweep(const QString& folder, const QStringList& patterns, const QDateTime& now) {
  // QDir reads an empty path as the current working directory, which must not be swept.
  if (folder.isEmpty()) return 0;
  const QDateTime cutoff = now.addSecs(-std::chrono::duration_cast<std::chrono::seconds>(kMaxAge).count());
  int removed = 0;
  const QFileInfoList entries = QDir(folder).entryInfoList(patterns, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
  for (const QFileInfo& entry : entries) {
    // A file exactly at the cutoff stays: at 12:00, one from 12:00 the day before is kept and one
    // from 11:59 goes.
    if (entry.isSymLink() || !entry.isFile() || entry.lastModified() >= cutoff) continue;
    if (QFile::remove(entry.filePath())) {
      ++removed;
    } else {
      logger().warning(QStringLiteral("Could not remove a stale recording: ") + entry.fileName());
    }
  }
  if (removed > 0) logger().info(QStringLiteral("Removed %1 stale recordings").arg(removed));
  return removed;
}

int StaleRecordingSweep::sweepAtStart() {
  return sweep(PrivateTempFolder::path(), patterns(), Clock::current().now());
}

}  // namespace app

/*
 * Gives a recovered recording its two names: hiddenPath prepares the one to write to, and publish
 * moves the finished file to a visible one. The caller writes the whole file between the two
 * calls.
 */
#include "runner/recording/LeftoverRecordingOffer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace runner {

std::optional<QString> LeftoverRecordingOffer::hiddenPath(const QString& folder, const QString& step,
                                                          const QString& baseName, const QString& suffix) {
  if (folder.isEmpty()) return std::nullopt;
  if (!QFileInfo::exists(folder)) {
    if (!QDir().mkpath(folder)) return std::nullopt;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  const QString hidden = QDir(folder).filePath(QStringLiteral(".%1_%2.%3").arg(step, baseName, suffix));
  // Clears what an interrupted earlier attempt may have left under this name.
  QFile::remove(hidden);
  return hidden;
}

std::optional<QString> LeftoverRecordingOffer::publish(const QString& hidden, const QString& folder, qint64 stampMs,
                                                       const QString& suffix) {
  QString output;
  do {
    // With stamp 1000 taken, the next pass tries 1001.
    output = QDir(folder).filePath(QStringLiteral("meeting_recording_%1.%2").arg(stampMs++).arg(suffix));
  } while (QFileInfo::exists(output));
  // QFile::rename does not overwrite, so a name taken since the test above ends in none and the
  // other file survives.
  if (!QFile::rename(hidden, output)) return std::nullopt;
  return output;
}

}  // namespace runner

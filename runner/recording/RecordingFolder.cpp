/*
 * Prepares the private folder for unfinished recording files and lists what is in it. Listing goes
 * through the same preparation, so it too can create the folder or reset its permissions.
 */
#include "runner/recording/RecordingFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace runner {

std::optional<QString> RecordingFolder::path(QString* error) {
  const auto fail = [error](const QString& reason) -> std::optional<QString> {
    if (error) *error = reason;
    return std::nullopt;
  };
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (cache.isEmpty()) return fail(QStringLiteral("no cache location"));
  const QString folder = QDir(cache).filePath(QStringLiteral("recordings"));
  // Checked before anything is created or changed, because setting permissions follows a link and
  // would alter the folder it points to.
  if (QFileInfo(folder).isSymLink()) return fail(QStringLiteral("%1 is a link").arg(folder));
  if (!QDir().mkpath(folder)) return fail(QStringLiteral("cannot create the folder %1").arg(folder));
  constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  // Applied on every call, so a folder that already existed with wider access is narrowed before
  // its path is handed out.
  if (!QFile::setPermissions(folder, kOwnerOnly)) return fail(QStringLiteral("cannot make %1 private").arg(folder));
  return folder;
}

QStringList RecordingFolder::files(const QString& pattern) {
  // The reason for a failure is dropped here: an unusable folder and one without matches both give
  // an empty list.
  const std::optional<QString> folder = path();
  if (!folder) return {};
  QStringList found;
  for (const QFileInfo& entry : QDir(*folder).entryInfoList({pattern}, QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
    found << entry.absoluteFilePath();
  }
  return found;
}

}  // namespace runner

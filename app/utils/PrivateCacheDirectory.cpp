/*
 * Builds the folder's path, refuses a link or a file there, creates the folder if needed, narrows
 * its permissions to the owner and reads them back before handing out the path.
 */
#include "utils/PrivateCacheDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace app {

std::optional<QString> privateCacheDirectory(const QString& name, QString* error) {
  auto fail = [error](const QString& why) -> std::optional<QString> {
    if (error) *error = why;
    return std::nullopt;
  };
  const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (base.isEmpty()) return fail(QStringLiteral("no cache location"));
  const QString path = QDir(base).filePath(name);
  const QFileInfo info(path);
  // Tested before exists(), which follows links and reports a dangling one as missing.
  if (info.isSymLink()) return fail(QStringLiteral("%1 is a symbolic link").arg(path));
  if (info.exists() && !info.isDir()) return fail(QStringLiteral("%1 is not a folder").arg(path));
  if (!info.exists() && !QDir().mkpath(path)) return fail(QStringLiteral("cannot make %1").arg(path));
  constexpr auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  if (!QFile::setPermissions(path, ownerOnly)) return fail(QStringLiteral("cannot make %1 private").arg(path));
  // A new QFileInfo is needed, since info may still hold the permissions from before the change.
  if (QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                       QFile::WriteOther | QFile::ExeOther)) {
    return fail(QStringLiteral("%1 stays readable by others").arg(path));
  }
  return path;
}

}  // namespace app

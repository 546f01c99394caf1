/*
 * Resolves the cache location, turns away a link or a non-folder, then creates the folder and
 * restricts it to its owner on each call, so a folder that already exists is narrowed too.
 */
#include "utils/PrivateTempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace app {

QString PrivateTempFolder::path(QString* error) {
  const auto fail = [error](const QString& reason) {
    if (error) *error = reason;
    return QString();
  };
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (cache.isEmpty()) return fail(QStringLiteral("no cache location"));
  const QString folder = QDir(cache).filePath(QStringLiteral("tmp"));
  const QFileInfo info(folder);
  if (info.isSymLink()) return fail(folder + QStringLiteral(" is a link"));
  if (info.exists() && !info.isDir()) return fail(folder + QStringLiteral(" is not a folder"));
  // mkpath also succeeds when the folder already exists, so this needs no check of its own.
  if (!QDir().mkpath(folder)) return fail(QStringLiteral("cannot create ") + folder);
  constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  if (!QFile::setPermissions(folder, kOwnerOnly)) return fail(QStringLiteral("cannot make %1 private").arg(folder));
  return folder;
}

}  // namespace app

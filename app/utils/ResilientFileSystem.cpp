/*
 * Hands out file paths inside one directory. Each request first checks that the directory is still
 * on disk and makes it again when it is gone, so a path is returned only for a directory that
 * could be made.
 */
#include "utils/ResilientFileSystem.h"

#include <QDir>
#include <QStandardPaths>

namespace app {

ResilientFileSystem::ResilientFileSystem(QString directoryName, QString baseDirectory)
    : directoryName_(std::move(directoryName)), baseDirectory_(std::move(baseDirectory)) {}

QString ResilientFileSystem::defaultBaseDirectory() {
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (!cache.isEmpty()) return cache;
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

bool ResilientFileSystem::ensureDirectory() {
  // The flag alone is not enough, since the directory can vanish between two calls.
  if (created_ && QDir(directory_).exists()) return true;
  const QString base = baseDirectory_.isEmpty() ? defaultBaseDirectory() : baseDirectory_;
  if (base.isEmpty()) return false;
  directory_ = QDir(base).filePath(directoryName_);
  created_ = QDir().mkpath(directory_);
  return created_;
}

QString ResilientFileSystem::createFile(const QString& name) {
  if (!ensureDirectory()) return {};
  return QDir(directory_).filePath(name);
}

}  // namespace app

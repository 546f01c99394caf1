/*
 * Turns three base folders into the paths where backups are kept and rebuilt files are put.
 * standard() fills the bases from Qt's standard paths; the other methods join a base with the
 * bundle id and a fixed leaf, without touching the disk. A base that is not set drops out of the
 * list, while the temporary one is always in it.
 */
#include "runner/backup/SegmentBackupLocations.h"

#include <QDir>
#include <QStandardPaths>

namespace runner {
namespace {

constexpr auto kRecordingsSubdirectory = "segment_recordings";

std::optional<QString> standardFolder(QStandardPaths::StandardLocation location) {
  const QString path = QStandardPaths::writableLocation(location);
  // Qt returns an empty string for a location it cannot determine; joined as it is, that would
  // give a path relative to the working directory.
  if (path.isEmpty()) return std::nullopt;
  return path;
}

QString join(const QString& base, const QString& bundleId, const char* leaf) {
  return QDir(base).filePath(bundleId + QLatin1Char('/') + QLatin1String(leaf));
}

}  // namespace

SegmentBackupLocations SegmentBackupLocations::standard() {
  SegmentBackupLocations locations;
  locations.applicationSupport = standardFolder(QStandardPaths::AppDataLocation);
  locations.caches = standardFolder(QStandardPaths::CacheLocation);
  locations.temporary = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
  return locations;
}

std::optional<QString> SegmentBackupLocations::applicationSupportRoot() const {
  if (!applicationSupport) return std::nullopt;
  return join(*applicationSupport, bundleId, kRecordingsSubdirectory);
}

std::optional<QString> SegmentBackupLocations::cachesRoot() const {
  if (!caches) return std::nullopt;
  return join(*caches, bundleId, kRecordingsSubdirectory);
}

QString SegmentBackupLocations::temporaryRoot() const { return join(temporary, bundleId, kRecordingsSubdirectory); }

QStringList SegmentBackupLocations::recordingsDirectories() const {
  QStringList roots;
  if (auto root = applicationSupportRoot()) roots << *root;
  if (auto root = cachesRoot()) roots << *root;
  roots << temporaryRoot();
  return roots;
}

std::optional<QString> SegmentBackupLocations::recoveredDirectory() const {
  if (!applicationSupport) return std::nullopt;
  return join(*applicationSupport, bundleId, "recovered_recordings");
}

}  // namespace runner

#pragma once

#include "runner/backup/SegmentBackupLocations.h"
#include "runner/backup/SegmentBackupMetadata.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QTemporaryDir>

namespace segmenttest {

// Three empty base folders of a private temporary folder, as the backup sees them.
class BackupRoots {
 public:
  BackupRoots();
  const runner::SegmentBackupLocations& locations() const { return locations_; }
  runner::SegmentBackupLocations& locations() { return locations_; }
  QString appSupportRoot() const { return *locations_.applicationSupportRoot(); }
  QString cachesRoot() const { return *locations_.cachesRoot(); }
  QString temporaryRoot() const { return locations_.temporaryRoot(); }
  QString path(const QString& relative) const { return dir_.filePath(relative); }

 private:
  QTemporaryDir dir_;
  runner::SegmentBackupLocations locations_;
};

// A backup as the writer leaves it, written straight to disk: init.mp4, one
// file per media segment (index i holds media[i]) and the record.
struct BackupFolder {
  QString root;
  runner::SegmentBackupMetadata record;
  QByteArray init;
  QList<QByteArray> media;

  static BackupFolder make(const QString& root, const QString& id, const QByteArray& init,
                           const QList<QByteArray>& media, const QDateTime& lastModified);
  QString folder() const;
  // Writes the files and metadata.json; the record's entries decide what it lists.
  void write() const;
};

QByteArray readAll(const QString& path);
void writeAll(const QString& path, const QByteArray& bytes);

}  // namespace segmenttest

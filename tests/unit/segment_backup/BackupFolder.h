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
  // The index of each media segment; 0, 1, 2 ... unless a test renumbers them.
  QList<qint64> indexes;

  static BackupFolder make(const QString& root, const QString& id, const QByteArray& init,
                           const QList<QByteArray>& media, const QDateTime& lastModified);
  QString folder() const;
  // Numbers the media segments `indexes`, in the record and the file names.
  void renumber(const QList<qint64>& newIndexes);
  // Writes the files and metadata.json; the record's entries decide what it lists.
  void write() const;
};

// Stand-ins for real segments that pass the rebuild's structure check: an
// initialization segment (ftyp, moov) and a media segment (moof holding an
// mfhd, then mdat), each carrying `tag`.
QByteArray fakeInit(const QByteArray& tag);
QByteArray fakeMedia(const QByteArray& tag);
QList<QByteArray> fakeMediaList(const QList<QByteArray>& tags);
// A box of `type` (four characters) around `payload`.
QByteArray box(const char* type, const QByteArray& payload);

QByteArray readAll(const QString& path);
void writeAll(const QString& path, const QByteArray& bytes);

}  // namespace segmenttest

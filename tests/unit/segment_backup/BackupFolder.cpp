/*
 * Builds backup folders for tests, first in memory and then on disk. `make` fills the record and
 * the parallel lists `media` and `indexes`, `renumber` changes the numbers in both the record and
 * `indexes`, and `write` turns the result into files. Edits to the struct reach the disk only
 * through a later `write`. The box helpers supply small byte strings with the box layout of an
 * MP4, so no encoder is needed.
 */
#include "BackupFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace segmenttest {

// Sets paths only; the three folders don't exist until something creates them, as `writeAll` does
// for the parents of its file.
BackupRoots::BackupRoots() {
  locations_.applicationSupport = dir_.filePath(QStringLiteral("data"));
  locations_.caches = dir_.filePath(QStringLiteral("cache"));
  locations_.temporary = dir_.filePath(QStringLiteral("tmp"));
}

BackupFolder BackupFolder::make(const QString& root, const QString& id, const QByteArray& init,
                                const QList<QByteArray>& media, const QDateTime& lastModified) {
  BackupFolder b;
  b.root = root;
  b.init = init;
  b.media = media;
  b.record.id = id;
  b.record.teamId = QStringLiteral("team-1");
  b.record.folderId = QStringLiteral("folder-1");
  b.record.fileName = QStringLiteral("Recording ") + id.left(4);
  b.record.contentType = QStringLiteral("video/mp4");
  b.record.createdAt = lastModified.addSecs(-60);
  b.record.lastModified = lastModified;
  // The initialization segment takes index -1, which leaves 0 and up to the media segments.
  b.record.segments.append({-1, QStringLiteral("init"), init.size()});
  for (qsizetype i = 0; i < media.size(); ++i) {
    b.record.segments.append({i, QStringLiteral("media"), media[i].size()});
    b.indexes.append(i);
  }
  return b;
}

void BackupFolder::renumber(const QList<qint64>& newIndexes) {
  // A failed ASSERT returns from this function only: the numbering stays as it was and the calling
  // test runs on.
  ASSERT_EQ(newIndexes.size(), media.size());
  indexes = newIndexes;
  qsizetype m = 0;
  for (runner::FMP4SegmentInfo& entry : record.segments) {
    // `m` counts media entries alone, so the init entry keeps its -1: with {5, 7} the first media
    // entry gets 5 and the second 7. The record must not list more media entries than there are
    // indexes.
    if (entry.isMedia()) entry.index = indexes[m++];
  }
}

QString BackupFolder::folder() const { return QDir(root).filePath(record.id); }

void BackupFolder::write() const {
  QDir().mkpath(folder());
  writeAll(QDir(folder()).filePath(QStringLiteral("init.mp4")), init);
  for (qsizetype i = 0; i < media.size(); ++i) {
    writeAll(QDir(folder()).filePath(runner::FMP4SegmentInfo::mediaFileName(indexes[i])), media[i]);
  }
  writeAll(QDir(folder()).filePath(QStringLiteral("metadata.json")), record.toJson());
}

QByteArray box(const char* type, const QByteArray& payload) {
  // The size counts its own four bytes and the four of the type, and is written high byte first: a
  // 4-byte payload gives 12, stored as 00 00 00 0C.
  const quint32 size = quint32(8 + payload.size());
  QByteArray out;
  out.append(char(size >> 24)).append(char(size >> 16)).append(char(size >> 8)).append(char(size));
  out.append(type, 4);
  return out + payload;
}

QByteArray fakeInit(const QByteArray& tag) { return box("ftyp", "isom") + box("moov", tag); }

QByteArray fakeMedia(const QByteArray& tag) { return box("moof", box("mfhd", tag)) + box("mdat", tag); }

QList<QByteArray> fakeMediaList(const QList<QByteArray>& tags) {
  QList<QByteArray> media;
  for (const QByteArray& tag : tags) media.append(fakeMedia(tag));
  return media;
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  // A file that can't be opened reads as empty, so callers can't tell it from an empty one.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  ASSERT_EQ(f.write(bytes), bytes.size());
}

}  // namespace segmenttest

// Records a short "recording" into a segment backup, one segment at a time,
// reporting each finished save on standard output, until it is killed.
// Arguments: <application data> <cache> <temporary> <segment folder> <ms between segments>

#include "runner/backup/SegmentBackupManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cstdio>

namespace {

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void report(const QByteArray& line) {
  std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 6) return 2;
  runner::SegmentBackupLocations locations;
  locations.applicationSupport = args[1];
  locations.caches = args[2];
  locations.temporary = args[3];
  const QString segments = args[4];
  const unsigned long pause = args[5].toULong();

  runner::SegmentBackupManager backup(locations);
  const auto id = backup.startNewRecording("team", "folder", "Crash trial", runner::SegmentBackupRecordingType::video,
                                           "video/mp4");
  if (!id) return 3;
  report("started " + id->toUtf8());
  backup.saveSegment(readFile(segments + "/init.mp4"), runner::SegmentBackupManager::kInitializationSegment, 0);
  for (int i = 0; QFile::exists(segments + QStringLiteral("/seg_%1.m4s").arg(i)); ++i) {
    backup.saveSegment(readFile(segments + QStringLiteral("/seg_%1.m4s").arg(i)),
                       runner::SegmentBackupManager::kSeparableSegment, i);
    report("saved " + QByteArray::number(i));
    QThread::msleep(pause);
  }
  report("done");
  return app.exec();
}

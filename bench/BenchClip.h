#pragma once

// Media clips for the player benchmarks, made once per run with the ffmpeg
// program in a folder of the run: a test picture and a 440 Hz tone.
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace bench {

// The path of a clip of `seconds` with `extension`'s container (mp4, mkv; m4a has the tone alone), empty without ffmpeg.
inline QString clip(const QString& extension, int seconds = 2) {
  static QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("clip%1.%2").arg(seconds).arg(extension));
  if (QFileInfo::exists(path)) return path;
  const QString duration = QString::number(seconds);
  const QStringList tone{"-f", "lavfi", "-i", "sine=frequency=440:duration=" + duration};
  const QStringList picture{"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=" + duration};
  QStringList args{"-v", "error", "-y"};
  if (extension == QLatin1String("m4a")) {
    args << tone << "-c:a" << "aac" << path;
  } else {
    args << picture << tone << "-c:v" << "libx264" << "-c:a" << "aac" << "-shortest" << path;
  }
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", args);
  ffmpeg.waitForFinished(60000);
  return ffmpeg.exitCode() == 0 ? path : QString();
}

}  // namespace bench

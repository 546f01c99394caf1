/*
 * Takes the name and extension from a path by plain text search and sorts the extension into
 * video, audio or neither, without opening the file.
 */
#include "features/library/drop/DroppedFile.h"

#include <QStringList>

namespace app {

QString DroppedFile::nameOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

QString DroppedFile::extensionOf(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return {};
  // "clip.final.MP4" gives "mp4", the lower-case, dotless form the lists below hold.
  return name.mid(dot + 1).toLower();
}

std::optional<bool> DroppedFile::isVideoExtension(const QString& extension) {
  static const QStringList video{"mp4", "mov", "avi", "mkv", "wmv", "flv", "webm", "3gp", "m4v"};
  static const QStringList audio{"mp3", "wav", "aac", "m4a", "ogg", "opus", "wma", "flac", "aiff", "alac"};
  if (video.contains(extension)) return true;
  if (audio.contains(extension)) return false;
  return std::nullopt;
}

}  // namespace app

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace app {

class Logger;

// The app's own files (preferences, the image cache's index and pictures)
// are read and written only as regular files of their own: a link, a FIFO,
// a device or a socket in their place is never followed, never waited on,
// and a file above its cap is never read whole.
namespace OwnFile {

// The bytes of a regular file of at most `maxBytes`; nothing, with the
// reason in `problem` (empty when the file is simply missing), for anything
// else. Never follows a link, never waits for a FIFO's writer.
std::optional<QByteArray> read(const QString& path, qint64 maxBytes, QString* problem = nullptr);

// As read, but a link to a regular file is read through (for files the user
// may keep as links, such as a configuration file); a link to anything else
// is refused as that thing is.
std::optional<QByteArray> readThroughLinks(const QString& path, qint64 maxBytes, QString* problem = nullptr);

// Why what lies at `path` is no file of ours to read or write (a link, a
// FIFO, a device, a folder, or larger than `maxBytes` when that is given);
// empty when it is missing or a regular file within the cap.
QString problemWith(const QString& path, qint64 maxBytes = -1);

// Moves what lies at `path` aside (renamed beside it, "<name>.unreadable-<time>")
// and says so in the log, so that a fresh file can be written in its place.
// True when the name is free afterwards.
bool setAside(const QString& path, const QString& reason, const Logger& log);
// The same without a log line, for threads that may not log: the name it
// was moved to, or nothing when it could not be moved.
std::optional<QString> moveAside(const QString& path);

// Before a write: sets aside whatever lies at `path` that is not a regular
// file (or is larger than `maxBytes` when that is given). True when a write
// there replaces a regular file of ours or makes a new one.
bool prepareWrite(const QString& path, const Logger& log, qint64 maxBytes = -1);

}  // namespace OwnFile
}  // namespace app

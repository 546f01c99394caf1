/*
 * Tests, reads, removes and renames entries in the backup folders with POSIX calls, which can look
 * at a link itself instead of its target. kindOf steers removeFolder, so that it descends into
 * real folders only, while readRegularFile opens first and then checks what it opened. Failures
 * come back as false or no value; only the reader can also give a reason.
 */
#include "runner/backup/BackupFileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace runner {
namespace {

// Callers may pass null when they don't want the reason.
void say(QString* error, const QString& why) {
  if (error) *error = why;
}

// Must run right after the failed call, since a later one may change errno.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

BackupFileAccess::Kind BackupFileAccess::kindOf(const QString& path) {
  struct stat st {};
  // Any lstat failure counts as missing, a denied parent folder included.
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return Kind::missing;
  if (S_ISLNK(st.st_mode)) return Kind::link;
  if (S_ISREG(st.st_mode)) return Kind::regularFile;
  if (S_ISDIR(st.st_mode)) return Kind::folder;
  return Kind::other;
}

std::optional<QByteArray> BackupFileAccess::readRegularFile(const QString& path, qint64 maxBytes, QString* error) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // With O_NOFOLLOW, open reports a link at the end of the path as ELOOP.
    say(error, errno == ELOOP ? QStringLiteral("a link, not a file") : systemError());
    return std::nullopt;
  }
  // Closes the descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Asks the open descriptor, not the path, so a name swapped after the open changes nothing.
  if (::fstat(fd, &st) != 0) {
    say(error, systemError());
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    say(error, QStringLiteral("not a regular file"));
    return std::nullopt;
  }
  if (st.st_size > maxBytes) {
    say(error, QStringLiteral("larger than %1 bytes").arg(maxBytes));
    return std::nullopt;
  }
  QByteArray data;
  data.resize(qsizetype(st.st_size));
  qint64 done = 0;
  // read may deliver less than asked or be interrupted by a signal, hence the loop.
  while (done < st.st_size) {
    const ssize_t n = ::read(fd, data.data() + done, size_t(st.st_size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      say(error, systemError());
      return std::nullopt;
    }
    if (n == 0) break;  // shrunk while read: keep what is there
    done += n;
  }
  data.truncate(qsizetype(done));
  // Grown while read: the cap holds, so the file is refused rather than cut.
  char extra = 0;
  // Tries one byte past the size fstat gave: a file of 100 bytes that has since become 120 is
  // caught here.
  if (::read(fd, &extra, 1) > 0) {
    say(error, QStringLiteral("grew while read"));
    return std::nullopt;
  }
  return data;
}

bool BackupFileAccess::removeFolder(const QString& path) {
  if (kindOf(path) != Kind::folder) return false;
  const QFileInfoList entries =
      QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  bool removedAll = true;
  for (const QFileInfo& entry : entries) {
    const QString child = entry.filePath();
    if (kindOf(child) == Kind::folder) {
      // The call stands before && so that an earlier failure does not skip this subfolder.
      removedAll = removeFolder(child) && removedAll;
    } else if (::unlink(QFile::encodeName(child).constData()) != 0) {
      removedAll = false;
    }
  }
  return ::rmdir(QFile::encodeName(path).constData()) == 0 && removedAll;
}

std::optional<QString> BackupFileAccess::setAside(const QString& path) {
  const QFileInfo info(path);
  // Staying in the same folder makes this a plain rename without copying; the 12 random hex digits
  // keep repeated names apart.
  const QString aside = QDir(info.path()).filePath(
      QStringLiteral(".unreadable-") + info.fileName() + QLatin1Char('-') +
      QUuid::createUuid().toString(QUuid::Id128).left(12));
  if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) return std::nullopt;
  return aside;
}

}  // namespace runner

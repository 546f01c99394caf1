/*
 * Reads files and clears the way for writes on the rule that only a regular file within a size cap
 * is acceptable. Checks report through a text: a reason when something is wrong, an empty one when
 * the path is merely missing. Both read functions share readRegular and differ only in whether
 * links are followed; prepareWrite chains problemWith, setAside and moveAside, which renames what
 * it finds and does not delete it.
 */
#include "utils/OwnFile.h"

#include "utils/Logger.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app::OwnFile {
namespace {

QString kindOf(mode_t mode) {
  if (S_ISLNK(mode)) return QStringLiteral("a link, not a file");
  if (S_ISFIFO(mode)) return QStringLiteral("a FIFO, not a file");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device, not a file");
  if (S_ISSOCK(mode)) return QStringLiteral("a socket, not a file");
  if (S_ISDIR(mode)) return QStringLiteral("a folder, not a file");
  return QStringLiteral("not a regular file");
}

QString tooLarge(qint64 maxBytes) { return QStringLiteral("larger than %1 bytes").arg(maxBytes); }

}  // namespace

QString problemWith(const QString& path, qint64 maxBytes) {
  struct stat info {};
  // lstat describes a link itself, so a link to a good file is still reported as a link.
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
    return errno == ENOENT ? QString() : QString::fromLocal8Bit(std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) return kindOf(info.st_mode);
  // A negative cap, the default, turns the size check off; a file of exactly maxBytes passes.
  if (maxBytes >= 0 && info.st_size > maxBytes) return tooLarge(maxBytes);
  return {};
}

namespace {

// The checks go from name to descriptor: stat or lstat first, then open, then fstat on what was
// really opened. O_NONBLOCK keeps the open from waiting on a FIFO that took the name in between.
std::optional<QByteArray> readRegular(const QString& path, qint64 maxBytes, bool throughLinks, QString* problem) {
  const auto fail = [problem](const QString& why) -> std::optional<QByteArray> {
    if (problem) *problem = why;
    return std::nullopt;
  };
  // Nothing but a regular file is even opened (a FIFO's open tells its writer).
  struct stat before {};
  const QByteArray name = QFile::encodeName(path);
  if ((throughLinks ? ::stat(name.constData(), &before) : ::lstat(name.constData(), &before)) == 0 &&
      !S_ISREG(before.st_mode)) {
    return fail(kindOf(before.st_mode));
  }
  // And what is opened is checked again: the name may have changed hands.
  const int fd = ::open(name.constData(), O_RDONLY | (throughLinks ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return fail({});
    // With O_NOFOLLOW, a link as the last part of the path makes open fail with ELOOP.
    if (errno == ELOOP) return fail(kindOf(S_IFLNK));
    return fail(QString::fromLocal8Bit(std::strerror(errno)));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(kindOf(info.st_mode));
  }
  if (info.st_size > maxBytes) {
    ::close(fd);
    return fail(tooLarge(maxBytes));
  }
  // The file may grow after the check: no more than the cap is read.
  QByteArray bytes;
  bytes.reserve(qsizetype(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The text is taken before close, which may overwrite errno.
      const QString why = QString::fromLocal8Bit(std::strerror(errno));
      ::close(fd);
      return fail(why);
    }
    if (n == 0) break;
    // Growth past the cap is refused, not cut off: with a cap of 100000, reads of 65536 and then
    // 40000 bytes would make 105536, so nothing is returned.
    if (bytes.size() + n > maxBytes) {
      ::close(fd);
      return fail(tooLarge(maxBytes));
    }
    bytes.append(buffer, qsizetype(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::optional<QByteArray> read(const QString& path, qint64 maxBytes, QString* problem) {
  return readRegular(path, maxBytes, false, problem);
}

std::optional<QByteArray> readThroughLinks(const QString& path, qint64 maxBytes, QString* problem) {
  return readRegular(path, maxBytes, true, problem);
}

std::optional<QString> moveAside(const QString& path) {
  QString aside = path + QStringLiteral(".unreadable-") + QString::number(QDateTime::currentSecsSinceEpoch());
  // Nothing set aside before is replaced.
  struct stat taken {};
  // lstat also counts a dangling link as a taken name.
  for (int n = 1; ::lstat(QFile::encodeName(aside).constData(), &taken) == 0; ++n) {
    aside = aside.section(u'~', 0, 0) + u'~' + QString::number(n);
  }
  // rename moves a link itself and leaves its target alone.
  if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) return std::nullopt;
  return aside;
}

bool setAside(const QString& path, const QString& reason, const Logger& log) {
  const std::optional<QString> aside = moveAside(path);
  if (!aside) {
    log.warning(QStringLiteral("⚠️ Unusable file %1 (%2) could not be moved aside").arg(path, reason),
                QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  log.warning(QStringLiteral("⚠️ Unusable file %1 (%2) moved to %3").arg(path, reason, *aside));
  return true;
}

bool prepareWrite(const QString& path, const Logger& log, qint64 maxBytes) {
  const QString problem = problemWith(path, maxBytes);
  if (problem.isEmpty()) return true;
  return setAside(path, problem, log);
}

}  // namespace app::OwnFile

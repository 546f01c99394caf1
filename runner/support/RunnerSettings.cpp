/*
 * Keeps one JSON object in memory and mirrors it to a file. Construction with a path runs load()
 * once, which fills values_, leaves it empty, or hands a file it cannot use to setAside(). The
 * typed readers then look at values_ alone and never touch the disk. A change goes into values_
 * first and then through save(), which writes the whole object again.
 */
#include "runner/support/RunnerSettings.h"

#include "runner/support/RunnerLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace runner {

RunnerSettings::RunnerSettings() = default;

RunnerSettings::RunnerSettings(QString filePath) : filePath_(std::move(filePath)) { load(); }

QString RunnerSettings::defaultFilePath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
      .filePath(QStringLiteral("runner-settings.json"));
}

void RunnerSettings::load() {
  const QByteArray name = QFile::encodeName(filePath_);
  // A FIFO or a device is not even opened: an open tells a FIFO's writer.
  struct stat before {};
  // lstat looks at the name itself, so a link or a missing file passes this test and is sorted out
  // by the errno of the open below.
  if (::lstat(name.constData(), &before) == 0 && (S_ISFIFO(before.st_mode) || S_ISCHR(before.st_mode) ||
                                                  S_ISBLK(before.st_mode) || S_ISSOCK(before.st_mode))) {
    setAside(QStringLiteral("not a regular file"));
    return;
  }
  // Never follows a link, and never waits for a writer (a FIFO).
  const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // With no file yet the settings start empty, and nothing is logged.
    if (errno == ENOENT) return;
    // O_NOFOLLOW makes opening a link fail with ELOOP; the rename in setAside() then moves the
    // link itself, not its target.
    if (errno == ELOOP) {
      setAside(QStringLiteral("a link, not a file"));
      return;
    }
    consoleLine(QStringLiteral("❌ RunnerSettings: cannot read ") + filePath_ + QStringLiteral(": ") +
                QString::fromLocal8Bit(std::strerror(errno)));
    return;
  }
  // Asked of the open descriptor, so the answer is about the very file that will be read, even if
  // the name has passed to another one since the lstat.
  struct stat info {};
  const bool statted = ::fstat(fd, &info) == 0;
  if (statted && S_ISDIR(info.st_mode)) {
    ::close(fd);
    // A folder is nobody's settings file: leave it where it is, read nothing.
    consoleLine(QStringLiteral("❌ RunnerSettings: cannot read ") + filePath_ + QStringLiteral(": it is a folder"));
    return;
  }
  if (!statted || !S_ISREG(info.st_mode)) {
    ::close(fd);
    setAside(QStringLiteral("not a regular file"));
    return;
  }
  // A file of exactly 1048576 bytes passes; one byte more is set aside before anything is read.
  if (info.st_size > kMaxFileBytes) {
    ::close(fd);
    setAside(QStringLiteral("larger than %1 bytes").arg(kMaxFileBytes));
    return;
  }
  QFile file;
  // Once this succeeds the QFile owns fd and closes it; until then every early return has to close
  // it by hand.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    consoleLine(QStringLiteral("❌ RunnerSettings: cannot read ") + filePath_ + QStringLiteral(": ") +
                file.errorString());
    return;
  }
  // The size can grow after the check: read no more than the cap allows.
  const QByteArray bytes = file.read(kMaxFileBytes + 1);
  file.close();
  // The one byte asked for beyond the cap is the proof of growth: 1048577 bytes read means too
  // large, 1048576 is still accepted.
  if (bytes.size() > kMaxFileBytes) {
    setAside(QStringLiteral("larger than %1 bytes").arg(kMaxFileBytes));
    return;
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  // An empty file is a parse error, and valid JSON with an array at the top fails isObject(); both
  // end in setAside() with values_ still empty.
  if (error.error == QJsonParseError::NoError && doc.isObject()) {
    values_ = doc.object();
    return;
  }
  setAside(QStringLiteral("not a JSON object"));
}

void RunnerSettings::setAside(const QString& reason) {
  // Keep the damaged file for inspection; the next write starts afresh.
  const QString aside = filePath_ + QStringLiteral(".unreadable-") +
                        QString::number(QDateTime::currentSecsSinceEpoch());
  // rename works on the folder entry and opens nothing, so it also moves a FIFO or a link. If it
  // fails, the file stays where it is and only the log line tells of it.
  if (::rename(QFile::encodeName(filePath_).constData(), QFile::encodeName(aside).constData()) != 0) {
    consoleLine(QStringLiteral("⚠️ RunnerSettings: unreadable settings file (%1) could not be moved: %2")
                    .arg(reason, QString::fromLocal8Bit(std::strerror(errno))));
    return;
  }
  consoleLine(QStringLiteral("⚠️ RunnerSettings: unreadable settings file (%1) moved to %2").arg(reason, aside));
}

bool RunnerSettings::save() const {
  // Settings without a path have nothing to write, so a change to them counts as saved.
  if (filePath_.isEmpty()) return true;
  // The result is not checked here: a folder that could not be made shows up as the failing open
  // below.
  QDir().mkpath(QFileInfo(filePath_).absolutePath());
  // QSaveFile writes to a temporary file and commit() renames it over the target, so a failure on
  // the way leaves the old file whole.
  QSaveFile file(filePath_);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(QJsonDocument(values_).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
    consoleLine(QStringLiteral("❌ RunnerSettings: cannot write ") + filePath_ + QStringLiteral(": ") +
                file.errorString());
    return false;
  }
  return true;
}

// A missing key gives an undefined value, which fails the type test just as a wrong kind does;
// contains() is what tells the two apart.
std::optional<QString> RunnerSettings::string(const QString& key) const {
  const QJsonValue v = values_.value(key);
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

std::optional<bool> RunnerSettings::boolean(const QString& key) const {
  const QJsonValue v = values_.value(key);
  if (!v.isBool()) return std::nullopt;
  return v.toBool();
}

// 3.0 reads as 3 and 3.5 as missing. The limit of 2^53 also keeps the cast to qint64 in range.
std::optional<qint64> RunnerSettings::integer(const QString& key) const {
  const QJsonValue v = values_.value(key);
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  // JSON numbers are doubles: only whole values within 2^53 are integers.
  if (std::trunc(d) != d || std::fabs(d) > 9007199254740992.0) return std::nullopt;
  return qint64(d);
}

std::optional<double> RunnerSettings::number(const QString& key) const {
  const QJsonValue v = values_.value(key);
  if (!v.isDouble()) return std::nullopt;
  return v.toDouble();
}

std::optional<QStringList> RunnerSettings::stringList(const QString& key) const {
  const QJsonValue v = values_.value(key);
  if (!v.isArray()) return std::nullopt;
  // An empty array gives an empty list, which is not the same as a missing one.
  QStringList out;
  for (const QJsonValue& item : v.toArray()) {
    if (!item.isString()) return std::nullopt;
    out.append(item.toString());
  }
  return out;
}

// The kind fromVariant() picks decides which reader finds the value later: a bool is seen by
// boolean() and not by string().
bool RunnerSettings::setValue(const QString& key, const QVariant& value) {
  values_.insert(key, QJsonValue::fromVariant(value));
  return save();
}

bool RunnerSettings::remove(const QString& key) {
  // Removing a key that is not there succeeds without rewriting the file.
  if (!values_.contains(key)) return true;
  values_.remove(key);
  return save();
}

}  // namespace runner

#include "runner/upload/MacNativeUploadSessionStorage.h"

#include "runner/support/RunnerLog.h"
#include "runner/upload/ServiceId.h"

#include "timing/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace runner {
namespace {

// The bytes of a regular file of at most `cap` bytes; links, FIFOs, devices
// and folders are refused without being opened for reading (a FIFO would
// block the caller).
std::optional<QByteArray> readRegularFile(const QString& path, qint64 cap, QString& why) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = errno == ELOOP ? QStringLiteral("a symbolic link") : QString::fromLocal8Bit(strerror(errno));
    return std::nullopt;
  }
  struct stat info {};
  QByteArray bytes;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = QStringLiteral("not a regular file");
  } else if (info.st_size > cap) {
    why = QStringLiteral("larger than %1 bytes").arg(cap);
  } else {
    // Read to one byte past the cap: the file may grow while it is read.
    bytes.resize(qsizetype(cap) + 1);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      filled += n;
    }
    bytes.truncate(filled);
    if (filled > cap) why = QStringLiteral("larger than %1 bytes").arg(cap);
  }
  ::close(fd);
  if (!why.isEmpty()) return std::nullopt;
  return bytes;
}

}  // namespace

MacNativeUploadSessionStorage::MacNativeUploadSessionStorage(QString baseDirectory)
    : baseDirectory_(baseDirectory.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                             : std::move(baseDirectory)),
      logger_(std::make_unique<UnifiedLogger>(QString::fromLatin1(kRunnerLogSubsystem),
                                              QStringLiteral("MacNativeUploadSessionStorage"))),
      worker_(std::make_unique<QThread>()),
      workerContext_(std::make_unique<QObject>()) {
  worker_->setObjectName(QStringLiteral("io.vantrel.macos.upload.storage"));
  workerContext_->moveToThread(worker_.get());
}

// At the first work, not with the storage: made at start-up, a thread then
// waited for the app library's loader on the main thread.
QObject* MacNativeUploadSessionStorage::worker() {
  std::call_once(workerStarted_, [this] { worker_->start(QThread::LowPriority); });
  return workerContext_.get();
}

MacNativeUploadSessionStorage::~MacNativeUploadSessionStorage() {
  // Queued after every write asked for, so none is lost.
  QThread* worker = worker_.get();
  QMetaObject::invokeMethod(workerContext_.get(), [worker] { worker->quit(); }, Qt::QueuedConnection);
  worker_->wait();
  workerContext_.reset();
}

QString MacNativeUploadSessionStorage::sessionsDirectory() const {
  if (baseDirectory_.isEmpty()) {
    logger_->error(QStringLiteral("Application Support directory not available"));
    return {};
  }
  return QDir(baseDirectory_).filePath(QString::fromLatin1(kSessionsDirectoryName));
}

QString MacNativeUploadSessionStorage::sessionFilePath(const QString& sessionId) const {
  if (!isServiceId(sessionId)) {
    logger_->error(QStringLiteral("Refused a session id that is not of the id form"));
    return {};
  }
  const QString directory = sessionsDirectory();
  if (directory.isEmpty()) return {};
  return QDir(directory).filePath(sessionId + QStringLiteral(".json"));
}

void MacNativeUploadSessionStorage::saveSession(const MacNativeUploadSession& session) {
  QMetaObject::invokeMethod(worker(), [this, session] { writeSession(session); }, Qt::QueuedConnection);
}

void MacNativeUploadSessionStorage::writeSession(const MacNativeUploadSession& session) {
  const QString path = sessionFilePath(session.id);
  if (path.isEmpty()) return;
  const auto failed = [&](const QString& why) {
    logger_->error(QStringLiteral("Failed to save session %1: %2").arg(session.id, why));
  };
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    failed(QStringLiteral("cannot create the sessions folder"));
    return;
  }
  // QSaveFile writes a temporary file beside the target and renames it over.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact)) < 0 || !file.commit()) {
    failed(file.errorString());
    return;
  }
  logger_->debug(QStringLiteral("Session %1 saved to disk").arg(session.id));
}

QList<MacNativeUploadSession> MacNativeUploadSessionStorage::loadAllSessions() {
  const QString directory = sessionsDirectory();
  if (directory.isEmpty()) return {};
  const QDir dir(directory);
  // A first start has no folder yet: an empty store.
  if (!dir.exists()) {
    QDir().mkpath(directory);
    return {};
  }
  QList<MacNativeUploadSession> sessions;
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
  for (const QString& name : names) {
    // Exactly ".json", case and all; ".json.XXXX" temporaries of a save in
    // progress and files already set aside do not count.
    if (QFileInfo(name).suffix() != QLatin1String("json")) continue;
    const QString path = dir.filePath(name);
    QString why;
    const std::optional<QByteArray> bytes = readRegularFile(path, kMaxSessionFileBytes, why);
    std::optional<MacNativeUploadSession> session;
    if (bytes) {
      QJsonParseError error{};
      const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
      if (error.error == QJsonParseError::NoError && doc.isObject()) session = MacNativeUploadSession::fromJson(doc.object());
      if (!session) {
        why = QStringLiteral("does not decode as a session");
      } else if (session->id + QStringLiteral(".json") != name) {
        why = QStringLiteral("names another session inside");
        session.reset();
      }
    }
    if (!session) {
      setAside(path, why);
      continue;
    }
    sessions.append(std::move(*session));
  }
  std::stable_sort(sessions.begin(), sessions.end(), [](const MacNativeUploadSession& a, const MacNativeUploadSession& b) {
    return a.createdAt > b.createdAt;
  });
  return sessions;
}

void MacNativeUploadSessionStorage::setAside(const QString& path, const QString& why) {
  // Renamed, never removed: the file is kept for inspection. A link is
  // renamed itself; what it points at is not touched.
  const QString aside = path + QStringLiteral(".unreadable-") + QString::number(QDateTime::currentSecsSinceEpoch());
  const bool moved = ::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0;
  const int renameError = moved ? 0 : errno;
  if (!moved && renameError == ENOENT) return;  // another reader set it aside first
  {
    std::lock_guard lock(reportedMutex_);
    if (reported_.contains(path)) return;
    // A file moved away is not seen again; one that cannot be moved is logged once.
    if (!moved) reported_.insert(path);
  }
  const QString name = QFileInfo(path).fileName();
  if (moved) {
    logger_->error(QStringLiteral("Failed to decode session from %1 (%2): set aside as %3")
                       .arg(name, why, QFileInfo(aside).fileName()));
  } else {
    logger_->error(QStringLiteral("Failed to decode session from %1 (%2); it cannot be set aside: %3")
                       .arg(name, why, QString::fromLocal8Bit(strerror(renameError))));
  }
}

QList<MacNativeUploadSession> MacNativeUploadSessionStorage::getActiveSessions() {
  QList<MacNativeUploadSession> sessions = loadAllSessions();
  sessions.removeIf([](const MacNativeUploadSession& s) { return !isActive(s.state); });
  return sessions;
}

void MacNativeUploadSessionStorage::deleteSession(const QString& sessionId) {
  QMetaObject::invokeMethod(worker(), [this, sessionId] { removeSession(sessionId); },
                            Qt::QueuedConnection);
}

void MacNativeUploadSessionStorage::removeSession(const QString& sessionId) {
  const QString path = sessionFilePath(sessionId);
  if (path.isEmpty()) return;
  QFile file(path);
  if (!file.remove()) {
    logger_->error(QStringLiteral("Failed to delete session %1: %2").arg(sessionId, file.errorString()));
    return;
  }
  logger_->debug(QStringLiteral("Session %1 deleted from disk").arg(sessionId));
}

void MacNativeUploadSessionStorage::cleanupOldSessions(int olderThanDays) {
  const QDateTime cutoff = timing::Clock::current().now().addSecs(-qint64(olderThanDays) * 86400);
  for (const MacNativeUploadSession& session : loadAllSessions()) {
    if (isActive(session.state) || !(session.lastModifiedAt < cutoff)) continue;
    deleteSession(session.id);
    logger_->info(QStringLiteral("Cleaned up old session: %1").arg(session.id));
  }
}

void MacNativeUploadSessionStorage::afterPendingWrites(std::function<void()> work) {
  QMetaObject::invokeMethod(worker(), std::move(work), Qt::QueuedConnection);
}

void MacNativeUploadSessionStorage::waitForPendingWrites() {
  QMetaObject::invokeMethod(worker(), [] {}, Qt::BlockingQueuedConnection);
}

}  // namespace runner

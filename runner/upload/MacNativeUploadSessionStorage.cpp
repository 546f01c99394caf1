#include "runner/upload/MacNativeUploadSessionStorage.h"

#include "runner/support/RunnerLog.h"

#include "timing/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace runner {

MacNativeUploadSessionStorage::MacNativeUploadSessionStorage(QString baseDirectory)
    : baseDirectory_(baseDirectory.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                             : std::move(baseDirectory)),
      logger_(std::make_unique<UnifiedLogger>(QString::fromLatin1(kRunnerLogSubsystem),
                                              QStringLiteral("MacNativeUploadSessionStorage"))),
      worker_(std::make_unique<QThread>()),
      workerContext_(std::make_unique<QObject>()) {
  worker_->setObjectName(QStringLiteral("io.vantrel.macos.upload.storage"));
  workerContext_->moveToThread(worker_.get());
  worker_->start(QThread::LowPriority);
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
  const QString directory = sessionsDirectory();
  if (directory.isEmpty()) return {};
  return QDir(directory).filePath(sessionId + QStringLiteral(".json"));
}

void MacNativeUploadSessionStorage::saveSession(const MacNativeUploadSession& session) {
  QMetaObject::invokeMethod(workerContext_.get(), [this, session] { writeSession(session); }, Qt::QueuedConnection);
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
  if (!dir.exists()) {
    logger_->error(QStringLiteral("Failed to enumerate sessions directory: %1")
                       .arg(QStringLiteral("no folder ") + directory));
    return {};
  }
  QList<MacNativeUploadSession> sessions;
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
  for (const QString& name : names) {
    // Exactly ".json", case and all; ".json.XXXX" temporaries of a save in
    // progress do not count.
    if (QFileInfo(name).suffix() != QLatin1String("json")) continue;
    QFile file(dir.filePath(name));
    std::optional<MacNativeUploadSession> session;
    if (file.open(QIODevice::ReadOnly)) {
      QJsonParseError error{};
      const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
      if (error.error == QJsonParseError::NoError && doc.isObject()) session = MacNativeUploadSession::fromJson(doc.object());
    }
    if (!session) {
      logger_->error(QStringLiteral("Failed to decode session from %1").arg(name));
      continue;
    }
    sessions.append(std::move(*session));
  }
  std::stable_sort(sessions.begin(), sessions.end(), [](const MacNativeUploadSession& a, const MacNativeUploadSession& b) {
    return a.createdAt > b.createdAt;
  });
  return sessions;
}

QList<MacNativeUploadSession> MacNativeUploadSessionStorage::getActiveSessions() {
  QList<MacNativeUploadSession> sessions = loadAllSessions();
  sessions.removeIf([](const MacNativeUploadSession& s) { return !isActive(s.state); });
  return sessions;
}

void MacNativeUploadSessionStorage::deleteSession(const QString& sessionId) {
  QMetaObject::invokeMethod(workerContext_.get(), [this, sessionId] { removeSession(sessionId); },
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

void MacNativeUploadSessionStorage::waitForPendingWrites() {
  QMetaObject::invokeMethod(workerContext_.get(), [] {}, Qt::BlockingQueuedConnection);
}

}  // namespace runner

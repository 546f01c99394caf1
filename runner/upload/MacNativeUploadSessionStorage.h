#pragma once

#include "runner/upload/UploadSessionStore.h"

#include <QObject>
#include <QString>

#include <QSet>

#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace runner {

class UnifiedLogger;

// The store of upload sessions: one JSON file per session under
// <base folder>/native_upload_sessions, each replaced whole on every save
// (write and rename), so a reader sees the old file or the new one, never a
// part. No cache: every read goes to disk. One per process, made by the
// composition root.
//
// What the folder holds is not trusted: only regular files of at most 1 MiB
// named "<id>.json" are read, and a file that is none of that, does not
// decode, or names another id inside is set aside as
// "<name>.unreadable-<seconds>" (logged once) and never acted on. A session
// id outside the service's id form is never made into a path.
// Threads: any. Saves and deletions run on the store's own worker thread,
// one at a time in call order; reads run on the calling thread.
class MacNativeUploadSessionStorage : public UploadSessionStore {
 public:
  static constexpr const char* kSessionsDirectoryName = "native_upload_sessions";
  static constexpr qint64 kMaxSessionFileBytes = 1 << 20;

  // `baseDirectory` empty: the runner's application-data folder.
  explicit MacNativeUploadSessionStorage(QString baseDirectory = {});
  // Finishes the writes already asked for, then stops the worker.
  ~MacNativeUploadSessionStorage() override;

  void saveSession(const MacNativeUploadSession& session) override;
  QList<MacNativeUploadSession> loadAllSessions() override;
  QList<MacNativeUploadSession> getActiveSessions() override;
  void deleteSession(const QString& sessionId) override;
  void cleanupOldSessions(int olderThanDays) override;

  // Blocks until every save and deletion asked for so far is done. Never from
  // the store's worker.
  void waitForPendingWrites();
  // Runs `work` on the store's worker once every save and deletion asked
  // for so far is on disk. Any thread.
  void afterPendingWrites(std::function<void()> work);

  QString sessionsDirectory() const;

 private:
  QString sessionFilePath(const QString& sessionId) const;
  void writeSession(const MacNativeUploadSession& session);
  void removeSession(const QString& sessionId);
  void setAside(const QString& path, const QString& why);
  // The object on worker_ that queued work goes to; starts worker_ at the first call.
  QObject* worker();

  QString baseDirectory_;
  std::unique_ptr<UnifiedLogger> logger_;
  std::unique_ptr<QThread> worker_;
  std::unique_ptr<QObject> workerContext_;  // lives on worker_: where queued work runs
  std::once_flag workerStarted_;
  std::mutex reportedMutex_;
  QSet<QString> reported_;  // files already logged as set aside (or not movable)
};

}  // namespace runner

#pragma once

#include "runner/upload/UploadSessionStore.h"

#include <QObject>
#include <QString>

#include <memory>

class QThread;

namespace runner {

class UnifiedLogger;

// The store of upload sessions: one JSON file per session under
// <base folder>/native_upload_sessions, each replaced whole on every save
// (write and rename), so a reader sees the old file or the new one, never a
// part. No cache: every read goes to disk. One per process, made by the
// composition root.
// Threads: any. Saves and deletions run on the store's own worker thread,
// one at a time in call order; reads run on the calling thread.
class MacNativeUploadSessionStorage : public UploadSessionStore {
 public:
  static constexpr const char* kSessionsDirectoryName = "native_upload_sessions";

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

  QString sessionsDirectory() const;

 private:
  QString sessionFilePath(const QString& sessionId) const;
  void writeSession(const MacNativeUploadSession& session);
  void removeSession(const QString& sessionId);

  QString baseDirectory_;
  std::unique_ptr<UnifiedLogger> logger_;
  std::unique_ptr<QThread> worker_;
  std::unique_ptr<QObject> workerContext_;  // lives on worker_: where queued work runs
};

}  // namespace runner

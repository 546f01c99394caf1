#pragma once

#include "runner/upload/MacNativeUploadSession.h"

#include <QList>
#include <QString>

namespace runner {

// What the rest of the runner asks of the store of upload sessions. No
// operation reports a failure: each is one log line and a neutral result.
// Threads: any.
class UploadSessionStore {
 public:
  virtual ~UploadSessionStore() = default;

  // Takes a copy and returns at once; the file is written later, saves and
  // deletions one at a time in call order.
  virtual void saveSession(const MacNativeUploadSession& session) = 0;
  // Every readable stored session, newest createdAt first; read now, on the
  // calling thread, so a save still queued may not be seen yet.
  virtual QList<MacNativeUploadSession> loadAllSessions() = 0;
  // loadAllSessions() restricted to active, uploading and completing.
  virtual QList<MacNativeUploadSession> getActiveSessions() = 0;
  // Returns at once; the file is removed later.
  virtual void deleteSession(const QString& sessionId) = 0;
  // Deletes completed, failed and aborted sessions last changed more than
  // olderThanDays days ago; active ones stay however old.
  virtual void cleanupOldSessions(int olderThanDays) = 0;
};

}  // namespace runner

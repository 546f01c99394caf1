#pragma once

namespace runner {

// What the rest of the runner asks of the store of upload sessions.
class UploadSessionStore {
 public:
  virtual ~UploadSessionStore() = default;

  // Deletes completed, failed and aborted sessions last changed more than
  // olderThanDays days ago; failures are only logged.
  virtual void cleanupOldSessions(int olderThanDays) = 0;
};

}  // namespace runner

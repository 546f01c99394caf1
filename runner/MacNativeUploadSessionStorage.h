#pragma once

namespace runner {

// The store of upload sessions. Only the launch clean-up exists so far.
class MacNativeUploadSessionStorage {
 public:
  static MacNativeUploadSessionStorage& shared();
  virtual ~MacNativeUploadSessionStorage() = default;

  // Deletes completed, failed and aborted sessions last changed more than
  // olderThanDays days ago; failures are only logged.
  virtual void cleanupOldSessions(int olderThanDays);
};

}  // namespace runner

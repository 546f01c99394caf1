#pragma once

namespace runner {

// The background upload engine. Only the launch operation exists so far.
class MacNativeBackgroundUploadManager {
 public:
  static MacNativeBackgroundUploadManager& shared();
  virtual ~MacNativeBackgroundUploadManager() = default;

  // Resumes stored sessions that were uploading or completing; returns before
  // their uploads finish and handles its own failures.
  virtual void resumeIncompleteSessions();
};

}  // namespace runner

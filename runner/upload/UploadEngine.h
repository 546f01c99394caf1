#pragma once

namespace runner {

// What the rest of the runner asks of the background upload engine; the
// engine keeps its sessions on its own worker thread.
class UploadEngine {
 public:
  virtual ~UploadEngine() = default;

  // Resumes stored sessions that were uploading or completing; returns before
  // their uploads finish and handles its own failures. Main thread.
  virtual void resumeIncompleteSessions() = 0;
};

}  // namespace runner

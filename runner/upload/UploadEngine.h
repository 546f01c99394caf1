#pragma once

#include <QString>

#include <optional>

namespace runner {

// What the rest of the runner asks of the background upload engine; the
// engine keeps its sessions on its own worker thread.
class UploadEngine {
 public:
  virtual ~UploadEngine() = default;

  // Resumes stored sessions that were uploading or completing; returns before
  // their uploads finish and handles its own failures. Main thread.
  virtual void resumeIncompleteSessions() = 0;
  // Uploaded parts over the expected count; the active session's without an id.
  virtual double getCurrentProgress(const std::optional<QString>& sessionId = std::nullopt) const = 0;
  // Aborts the session of the recording started last.
  virtual void abortCurrentUpload() = 0;
  // A new token (or a link that is back): uploads waiting for one go on now.
  virtual void retryWaitingUploads() {}
};

}  // namespace runner

#pragma once

#include <QString>

#include <functional>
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

  // How the upload of a recording the end of the process interrupted ended
  // from the file rebuilt from its backup.
  enum class InterruptedUpload {
    finished,      // the service's upload it had opened holds the file now
    notResumable,  // no such upload is kept, or the file does not continue it
    failed,        // the kept upload was taken up and failed
  };
  using InterruptedUploadDone = std::function<void(InterruptedUpload outcome, const QString& detail)>;
  // Finishes the interrupted upload of `fileId` from `rebuiltPath`; `done` is
  // called once, on the main thread.
  virtual void finishInterruptedUpload(const QString& fileId, const QString& rebuiltPath, InterruptedUploadDone done) {
    Q_UNUSED(fileId);
    Q_UNUSED(rebuiltPath);
    done(InterruptedUpload::notResumable, QStringLiteral("no upload engine"));
  }
};

}  // namespace runner

#pragma once

#include <QString>

namespace runner {

// A failure of the background upload manager itself. `description()` is the
// text that is logged, kept as a part's or a session's last error and sent
// to the app.
class MacBackgroundUploadError {
 public:
  enum class Kind {
    failedToWriteTempFile,
    httpError,
    noActiveSession,
    tempDirectoryNotAvailable,
    invalidPresignedUrl,
    sessionInterrupted,
    noHttpResponse,
    finalizationTimeout,
  };

  static MacBackgroundUploadError failedToWriteTempFile(QString fileSystemError);
  static MacBackgroundUploadError httpError(int statusCode);
  static MacBackgroundUploadError noActiveSession() { return MacBackgroundUploadError(Kind::noActiveSession); }
  static MacBackgroundUploadError tempDirectoryNotAvailable() {
    return MacBackgroundUploadError(Kind::tempDirectoryNotAvailable);
  }
  static MacBackgroundUploadError invalidPresignedUrl() { return MacBackgroundUploadError(Kind::invalidPresignedUrl); }
  static MacBackgroundUploadError sessionInterrupted() { return MacBackgroundUploadError(Kind::sessionInterrupted); }
  static MacBackgroundUploadError noHttpResponse() { return MacBackgroundUploadError(Kind::noHttpResponse); }
  static MacBackgroundUploadError finalizationTimeout() { return MacBackgroundUploadError(Kind::finalizationTimeout); }

  Kind kind() const { return kind_; }
  // httpError only.
  int statusCode() const { return statusCode_; }
  QString description() const;

 private:
  explicit MacBackgroundUploadError(Kind kind) : kind_(kind) {}

  Kind kind_;
  int statusCode_ = 0;
  QString fileSystemError_;
};

}  // namespace runner

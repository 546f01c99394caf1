/*
 * Builds the two errors that carry data and turns each kind into its text. A factory fills just
 * the field its kind uses, and description() reads that field under the same kind alone.
 */
#include "runner/upload/MacBackgroundUploadError.h"

namespace runner {

MacBackgroundUploadError MacBackgroundUploadError::failedToWriteTempFile(QString fileSystemError) {
  MacBackgroundUploadError error(Kind::failedToWriteTempFile);
  error.fileSystemError_ = std::move(fileSystemError);
  return error;
}

MacBackgroundUploadError MacBackgroundUploadError::httpError(int statusCode) {
  MacBackgroundUploadError error(Kind::httpError);
  error.statusCode_ = statusCode;
  return error;
}

QString MacBackgroundUploadError::description() const {
  // Without a default case, a compiler that warns about switches can name a Kind added without a
  // text. The empty return is for values outside the enumeration.
  switch (kind_) {
    case Kind::failedToWriteTempFile: return QStringLiteral("Failed to write temp file: ") + fileSystemError_;
    case Kind::httpError: return QStringLiteral("HTTP error: ") + QString::number(statusCode_);
    case Kind::noActiveSession: return QStringLiteral("No active upload session");
    case Kind::tempDirectoryNotAvailable: return QStringLiteral("Temp directory not available");
    case Kind::invalidPresignedUrl: return QStringLiteral("Invalid presigned URL");
    case Kind::sessionInterrupted: return QStringLiteral("Upload session was interrupted");
    case Kind::noHttpResponse: return QStringLiteral("No HTTP response received for upload");
    // The 120 is fixed text and does not follow a changed time-out by itself.
    case Kind::finalizationTimeout: return QStringLiteral("Upload finalization timed out after 120 seconds");
  }
  return {};
}

}  // namespace runner

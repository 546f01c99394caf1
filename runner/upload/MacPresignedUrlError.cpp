/*
 * Turns a failure kind into a line of text; fetchFailed alone carries a message of its own,
 * appended after a fixed prefix.
 */
#include "runner/upload/MacPresignedUrlError.h"

namespace runner {

QString MacPresignedUrlError::description() const {
  switch (kind_) {
    case Kind::fetchFailed: return QStringLiteral("Failed to fetch presigned URL: ") + message_;
    case Kind::notConfigured: return QStringLiteral("MacPresignedUrlManager not configured");
    case Kind::urlExpired: return QStringLiteral("Presigned URL has expired");
  }
  return {};
}

}  // namespace runner

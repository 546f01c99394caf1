/*
 * Builds the failure values of the upload routes and turns each into one line of text. The
 * factories here fill just the fields their kind uses and leave the rest at the header's defaults,
 * and description() reads those same fields back by kind.
 */
#include "runner/upload/MacNativeApiError.h"

namespace runner {

MacNativeApiError MacNativeApiError::networkError(QString underlying) {
  MacNativeApiError error(Kind::networkError);
  error.underlying_ = std::move(underlying);
  return error;
}

MacNativeApiError MacNativeApiError::httpError(int statusCode, std::optional<QString> message) {
  MacNativeApiError error(Kind::httpError);
  error.statusCode_ = statusCode;
  error.message_ = std::move(message);
  return error;
}

MacNativeApiError MacNativeApiError::decodingError(QString underlying) {
  MacNativeApiError error(Kind::decodingError);
  error.underlying_ = std::move(underlying);
  return error;
}

// Only httpError has an optional part: status 503 without a message reads "HTTP 503: Unknown
// error".
QString MacNativeApiError::description() const {
  switch (kind_) {
    case Kind::networkError: return QStringLiteral("Network error: ") + underlying_;
    case Kind::httpError:
      return QStringLiteral("HTTP ") + QString::number(statusCode_) + QStringLiteral(": ") +
             message_.value_or(QStringLiteral("Unknown error"));
    case Kind::decodingError: return QStringLiteral("Decoding error: ") + underlying_;
    case Kind::notConfigured: return QStringLiteral("API client not configured");
    case Kind::invalidUrl: return QStringLiteral("Invalid URL");
    case Kind::tokenExpired: return QStringLiteral("Authentication token expired");
    case Kind::noAuthToken: return QStringLiteral("No authentication token available");
    case Kind::invalidId: return QStringLiteral("Invalid id: an id must be 1 to 128 letters, digits, - or _, an upload id 1 to 1024 printable characters other than . and ..");
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new kind lacks its text.
  return {};
}

}  // namespace runner

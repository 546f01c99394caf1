/*
 * Carries a failed request as an exception and decides whether a failed part upload is worth
 * repeating. The log text is built once at construction, so what() only hands out a pointer, valid
 * as long as the exception lives.
 */
#include "services/RequestFailure.h"

namespace app {

RequestFailure::RequestFailure(Kind kind, QByteArray method, QUrl uri, QString message,
                               std::optional<ApiResponse> response)
    : kind_(kind),
      method_(std::move(method)),
      uri_(std::move(uri)),
      message_(std::move(message)),
      response_(std::move(response)),
      what_(describe().toUtf8()) {}

QString RequestFailure::kindName(Kind kind) {
  switch (kind) {
    case Kind::connectionTimeout: return QStringLiteral("connection timeout");
    case Kind::sendTimeout: return QStringLiteral("send timeout");
    case Kind::receiveTimeout: return QStringLiteral("receive timeout");
    case Kind::badCertificate: return QStringLiteral("bad certificate");
    case Kind::badResponse: return QStringLiteral("bad response");
    case Kind::cancelled: return QStringLiteral("cancelled");
    case Kind::connectionError: return QStringLiteral("connection error");
    case Kind::unknown: return QStringLiteral("unknown");
  }
  return QStringLiteral("unknown");
}

QString RequestFailure::describe() const {
  return QStringLiteral("RequestFailure [%1]: %2").arg(kindName(kind_), message_);
}

bool RequestFailure::isRetryablePart(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const RequestFailure& http) {
    // No response means no status to judge by, so it is retried.
    if (!http.response()) return true;
    const int status = http.response()->statusCode;
    // 404 gives false; 408, 429 and 503 give true.
    return !(status >= 400 && status <= 499 && status != 408 && status != 429);
  } catch (...) {
    return true;
  }
}

}  // namespace app

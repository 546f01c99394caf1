#pragma once

#include "services/ApiResponse.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace app {

// A request that got no usable answer (or, for onApiError only, an answer
// of status 500 and above). Raised by the HTTP client to its callers.
class RequestFailure : public std::exception {
 public:
  enum class Kind {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse,
    cancelled,
    connectionError,
    unknown,
  };

  RequestFailure(Kind kind, QByteArray method, QUrl uri, QString message,
                 std::optional<ApiResponse> response = std::nullopt);

  Kind kind() const { return kind_; }
  const QByteArray& method() const { return method_; }
  const QUrl& uri() const { return uri_; }
  const QString& message() const { return message_; }
  const std::optional<ApiResponse>& response() const { return response_; }

  static QString kindName(Kind kind);
  // Whether a failed storage PUT of a part is worth sending again: anything
  // but a client error the service will repeat (4xx other than 408 and 429).
  static bool isRetryablePart(const std::exception_ptr& failure);
  // "RequestFailure [connection error]: <message>", for log lines.
  QString describe() const;
  const char* what() const noexcept override { return what_.constData(); }

 private:
  Kind kind_;
  QByteArray method_;
  QUrl uri_;
  QString message_;
  std::optional<ApiResponse> response_;
  QByteArray what_;
};

}  // namespace app

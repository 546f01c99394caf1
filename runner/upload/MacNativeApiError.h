#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace runner {

// A failure of a MacNativeApiClient route. `description()` is the text that
// callers log, keep as a session's last error and send to the app.
class MacNativeApiError {
 public:
  enum class Kind {
    networkError,
    httpError,
    decodingError,
    notConfigured,
    invalidUrl,
    tokenExpired,
    noAuthToken,
    invalidId,
  };

  static MacNativeApiError networkError(QString underlying);
  static MacNativeApiError httpError(int statusCode, std::optional<QString> message);
  static MacNativeApiError decodingError(QString underlying);
  static MacNativeApiError notConfigured() { return MacNativeApiError(Kind::notConfigured); }
  static MacNativeApiError invalidUrl() { return MacNativeApiError(Kind::invalidUrl); }
  static MacNativeApiError tokenExpired() { return MacNativeApiError(Kind::tokenExpired); }
  static MacNativeApiError noAuthToken() { return MacNativeApiError(Kind::noAuthToken); }
  // An id of the route is not of the service's id form: nothing was sent.
  static MacNativeApiError invalidId() { return MacNativeApiError(Kind::invalidId); }

  Kind kind() const { return kind_; }
  // httpError only.
  int statusCode() const { return statusCode_; }
  const std::optional<QString>& message() const { return message_; }
  // networkError and decodingError: the description of what went wrong below.
  const QString& underlying() const { return underlying_; }

  QString description() const;
  // The link or the token failed, not the service's judgement of the request:
  // the same request may succeed later unchanged.
  bool isTransient() const { return kind_ == Kind::networkError || kind_ == Kind::tokenExpired; }

 private:
  explicit MacNativeApiError(Kind kind) : kind_(kind) {}

  Kind kind_;
  int statusCode_ = 0;
  std::optional<QString> message_;
  QString underlying_;
};

// A route's answer: the value read, or why there is none.
template <typename T>
using MacNativeApiResult = std::variant<T, MacNativeApiError>;

}  // namespace runner

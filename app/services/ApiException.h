#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace app {

// Raised by the REST wrappers for an answer they cannot use; ApiClient itself never raises it.
class ApiException : public std::exception {
 public:
  explicit ApiException(QString message, std::optional<int> statusCode = std::nullopt);

  const QString& message() const { return message_; }
  const std::optional<int>& statusCode() const { return statusCode_; }
  const char* what() const noexcept override { return what_.constData(); }

 private:
  QString message_;
  std::optional<int> statusCode_;
  QByteArray what_;
};

}  // namespace app

#pragma once

#include "services/AppException.h"

#include <QString>

#include <optional>
#include <utility>

namespace app {

// A call the runner refused: an error answer with its code and message, or
// a method it does not know (`notImplemented`, no code).
class NativeCallError : public AppException {
 public:
  NativeCallError(QString text, bool notImplemented, QString code = {}, std::optional<QString> errorMessage = {})
      : AppException(std::move(text)),
        notImplemented_(notImplemented),
        code_(std::move(code)),
        errorMessage_(std::move(errorMessage)) {}

  bool isNotImplemented() const { return notImplemented_; }
  const QString& code() const { return code_; }
  // The runner's own message of an error answer.
  const std::optional<QString>& errorMessage() const { return errorMessage_; }

 private:
  bool notImplemented_;
  QString code_;
  std::optional<QString> errorMessage_;
};

}  // namespace app

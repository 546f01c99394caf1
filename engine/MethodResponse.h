#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace engine {

// One answer to a method call: a value, an error, or "no such method".
struct MethodResponse {
  enum class Kind { Success, Error, NotImplemented };

  Kind kind = Kind::NotImplemented;
  QVariant value;                  // Success
  QString code;                    // Error
  std::optional<QString> message;  // Error; text or null
  QVariant details;                // Error

  bool isSuccess() const { return kind == Kind::Success; }
  bool isError() const { return kind == Kind::Error; }
  bool isNotImplemented() const { return kind == Kind::NotImplemented; }

  static MethodResponse success(QVariant value = {}) {
    MethodResponse r;
    r.kind = Kind::Success;
    r.value = std::move(value);
    return r;
  }
  static MethodResponse error(QString code, std::optional<QString> message = std::nullopt,
                              QVariant details = {}) {
    MethodResponse r;
    r.kind = Kind::Error;
    r.code = std::move(code);
    r.message = std::move(message);
    r.details = std::move(details);
    return r;
  }
  static MethodResponse notImplemented() { return {}; }
};

}  // namespace engine

#pragma once

#include <QString>

namespace runner {

// A failure of MacPresignedUrlManager itself; failures of the service
// request reach the caller as MacNativeApiError instead.
class MacPresignedUrlError {
 public:
  enum class Kind { fetchFailed, notConfigured, urlExpired };

  static MacPresignedUrlError fetchFailed(QString message) { return {Kind::fetchFailed, std::move(message)}; }
  static MacPresignedUrlError notConfigured() { return {Kind::notConfigured, {}}; }
  static MacPresignedUrlError urlExpired() { return {Kind::urlExpired, {}}; }

  Kind kind() const { return kind_; }
  QString description() const;

 private:
  MacPresignedUrlError(Kind kind, QString message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  QString message_;
};

}  // namespace runner

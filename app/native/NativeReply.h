#pragma once

#include "engine/MethodResponse.h"

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace app {

// The runner's answer to one call, with the value already read into the
// caller's type. `value` is empty when the call failed or the runner sent
// nothing of the expected kind.
template <typename T>
struct NativeReply {
  using Kind = engine::MethodResponse::Kind;

  QString channel;
  QString method;
  Kind kind = Kind::NotImplemented;
  std::optional<T> value;
  QString code;                    // error only
  std::optional<QString> message;  // error only

  bool isSuccess() const { return kind == Kind::Success; }
  bool isError() const { return kind == Kind::Error; }
  bool isNotImplemented() const { return kind == Kind::NotImplemented; }

  // "CODE: message" for an error, "not implemented" for a missing method.
  QString failureText() const {
    if (isError()) return code + QStringLiteral(": ") + message.value_or(QStringLiteral("null"));
    return QStringLiteral("not implemented");
  }
  // The error code, or "not implemented" for a missing method.
  QString failureCode() const { return isError() ? code : QStringLiteral("not implemented"); }
  QString missingMethodText() const {
    return QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel);
  }

  static NativeReply from(QString channel, QString method, const engine::MethodResponse& response,
                          std::optional<T> value = std::nullopt) {
    NativeReply reply;
    reply.channel = std::move(channel);
    reply.method = std::move(method);
    reply.kind = response.kind;
    reply.code = response.code;
    reply.message = response.message;
    if (response.isSuccess()) reply.value = std::move(value);
    return reply;
  }
};

// The answer to a call whose only result is that it worked.
using NativeAck = NativeReply<std::monostate>;

}  // namespace app

/*
 * Awaits a method call and reduces its response: to success or failure with its text, or to a
 * strict boolean. A refusal comes back as a value, so callers check isSuccess().
 */
#include "native/NativeCall.h"

#include "engine/MethodChannel.h"

namespace app::native {

QCoro::Task<NativeAck> callAcknowledged(const engine::BinaryMessenger::Endpoint& messenger, QString channel,
                                        QString method, QVariant arguments) {
  const engine::MethodChannel handle(messenger, channel);
  auto call = handle.call(method, arguments);
  const engine::MethodResponse response = co_await call;
  co_return NativeAck::from(channel, method, response, std::monostate{});
}

std::optional<bool> strictBoolean(const engine::MethodResponse& response) {
  if (!response.isSuccess()) return std::nullopt;
  if (!response.value.isValid() || response.value.isNull()) return false;
  // No conversion: the number 1 gives none, not true.
  if (response.value.typeId() != QMetaType::Bool) return std::nullopt;
  return response.value.toBool();
}

}  // namespace app::native

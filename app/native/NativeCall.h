#pragma once

#include "engine/BinaryMessenger.h"
#include "native/NativeReply.h"

#include <QCoroTask>
#include <QVariant>

namespace app::native {

// One call on `channel` whose only result is whether it worked. Raises only
// when the arguments cannot be encoded.
QCoro::Task<NativeAck> callAcknowledged(const engine::BinaryMessenger::Endpoint& messenger, QString channel,
                                        QString method, QVariant arguments = {});

// An answer that must be a boolean: none for a failed call or any other
// kind of value, false for an empty answer.
std::optional<bool> strictBoolean(const engine::MethodResponse& response);

}  // namespace app::native

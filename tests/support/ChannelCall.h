#pragma once

#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"

#include <optional>

namespace testsupport {

// Calls a method of a channel as the app does and waits for the answer;
// none when no answer came in time.
inline std::optional<engine::MethodResponse> callChannel(const engine::BinaryMessenger::Endpoint& app,
                                                         const QString& channel, const QString& method,
                                                         const QVariant& arguments = {}, int timeoutMs = 10000) {
  std::optional<engine::MethodResponse> response;
  engine::MethodChannel(app, channel).invokeMethod(method, arguments,
                                                   [&](const engine::MethodResponse& r) { response = r; });
  waitUntil([&] { return response.has_value(); }, timeoutMs);
  return response;
}

}  // namespace testsupport

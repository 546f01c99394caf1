/*
 * Finds each incoming call in a hash of handlers by its exact name and runs the match, which must
 * answer through the result itself.
 */
#include "runner/channels/MethodChannelHandler.h"

#include "runner/support/RunnerLog.h"

namespace runner {

MethodChannelHandler::MethodChannelHandler(const engine::BinaryMessenger::Endpoint& messenger, const char* name,
                                           QString logPrefix)
    : channel_(messenger, QString::fromLatin1(name)), logPrefix_(std::move(logPrefix)) {
  // The callback holds this object's address, so the object must stay where it was built.
  channel_.setMethodCallHandler(
      [this](const engine::MethodCall& call, const engine::MethodResult& result) { handle(call, result); });
}

// Adding a name twice replaces the earlier handler.
void MethodChannelHandler::addMethod(const QString& method, Method handler) {
  methods_.insert(method, std::move(handler));
}

void MethodChannelHandler::handle(const engine::MethodCall& call, const engine::MethodResult& result) const {
  if (!logPrefix_.isEmpty()) consoleLine(logPrefix_ + call.method);
  const auto it = methods_.constFind(call.method);
  if (it == methods_.cend()) {
    if (!unimplementedPrefix_.isEmpty()) consoleLine(unimplementedPrefix_ + call.method);
    result.notImplemented();
    return;
  }
  it.value()(call, result);
}

}  // namespace runner

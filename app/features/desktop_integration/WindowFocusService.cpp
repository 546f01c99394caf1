/*
 * Asks the channel for the focused window and unwraps its reply: a success passes on the value, a
 * failure is logged and becomes nullopt, so callers need no error handling.
 */
#include "features/desktop_integration/WindowFocusService.h"

#include "utils/Logger.h"

namespace app {

namespace {
const Logger& logger() {
  static const Logger log(QStringLiteral("WindowFocusService"));
  return log;
}
}  // namespace

QCoro::Task<std::optional<QVariantMap>> WindowFocusService::getFocusedWindow() const {
  auto call = channel_.getFocusedWindow();
  const NativeReply<QVariantMap> reply = co_await call;
  if (!reply.isSuccess()) {
    logger().severe(QStringLiteral("Failed to get focused window: ") + reply.failureText());
    co_return std::nullopt;
  }
  co_return reply.value;
}

}  // namespace app

/*
 * Asks the runner's permissions channel once and reduces its reply to one bool, logging either the
 * missing answer or the status it read.
 */
#include "features/voice_recorder/MicrophonePermission.h"

#include "native/PermissionsChannel.h"
#include "utils/Logger.h"

namespace app {
namespace {
const Logger& logger() {
  static const Logger instance(QStringLiteral("MicrophonePermission"));
  return instance;
}
}  // namespace

QCoro::Task<bool> MicrophonePermission::checkMicrophonePermission(const engine::BinaryMessenger::Endpoint& messenger) {
  const PermissionsChannel channel(messenger);
  auto checking = channel.checkPermissions();
  const std::optional<PermissionsCheck> check = co_await checking;
  if (!check) {
    logger().warning(QStringLiteral("Error checking microphone permission: "), QStringLiteral("no answer from the runner"));
    co_return false;
  }
  // An answer without a microphone entry reads as false, the same result as no answer, though only
  // the latter logs a warning.
  const bool granted = check->microphone.value_or(false);
  logger().info(QStringLiteral("🎤 Microphone permission status: ") + (granted ? QStringLiteral("true") : QStringLiteral("false")));
  co_return granted;
}

}  // namespace app

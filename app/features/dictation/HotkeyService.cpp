#include "features/dictation/HotkeyService.h"

#include "engine/MethodChannel.h"
#include "utils/Logger.h"

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("HotkeyService"));
  return instance;
}

}  // namespace

HotkeyService::HotkeyService(const engine::BinaryMessenger::Endpoint& messenger) : messenger_(messenger) {}

QCoro::Task<QString> HotkeyService::getDictationHotkey() {
  const engine::MethodChannel channel(messenger_, QString::fromLatin1(kWindowControlChannel));
  const QString method = QStringLiteral("getDictationHotkey");
  auto call = channel.call(method);
  const engine::MethodResponse response = co_await call;
  if (response.isSuccess() && response.value.isValid() && !response.value.isNull()) {
    co_return response.value.toString();
  }
  if (!response.isSuccess()) {
    logger().warning(QStringLiteral("Failed to get dictation hotkey: ") +
                     (response.isError() ? response.code : QStringLiteral("not implemented")));
  }
  co_return QStringLiteral("fn");
}

QString HotkeyService::getHotkeyDisplayName(const QString& hotkeyId) {
  if (hotkeyId == QLatin1String("leftOption")) return QStringLiteral("⌥ Left");
  if (hotkeyId == QLatin1String("rightOption")) return QStringLiteral("⌥ Right");
  if (hotkeyId == QLatin1String("f13")) return QStringLiteral("F13");
  if (hotkeyId == QLatin1String("none")) return QString();
  return QStringLiteral("Fn");
}

void HotkeyService::handleHotkeyChanged(const QString& hotkeyId) {
  logger().info(QStringLiteral("Hotkey changed to: ") + hotkeyId);
  try {
    if (hotkeyChangeListener) hotkeyChangeListener(hotkeyId);
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Error handling hotkey change: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace app

#include "features/dictation/HotkeyService.h"

#include "utils/Logger.h"

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("HotkeyService"));
  return instance;
}

}  // namespace

HotkeyService::HotkeyService(const engine::BinaryMessenger::Endpoint& messenger) : windowControl_(messenger) {}

QCoro::Task<QString> HotkeyService::getDictationHotkey() {
  auto call = windowControl_.getDictationHotkey();
  const NativeReply<QString> reply = co_await call;
  if (reply.value) co_return *reply.value;
  if (!reply.isSuccess()) logger().warning(QStringLiteral("Failed to get dictation hotkey: ") + reply.failureCode());
  co_return QStringLiteral("fn");
}

QString HotkeyService::getHotkeyDisplayName(const QString& hotkeyId) {
  if (hotkeyId == QLatin1String("leftOption")) return QStringLiteral("⌥ Left");
  if (hotkeyId == QLatin1String("rightOption")) return QStringLiteral("⌥ Right");
  if (hotkeyId == QLatin1String("f13")) return QStringLiteral("F13");
  if (hotkeyId == QLatin1String("none")) return QString();
  // X11 keyboards have no Fn key event: the runner listens for Right Control
  // in its place, so the hint names that key.
  return QStringLiteral("Right Ctrl");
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

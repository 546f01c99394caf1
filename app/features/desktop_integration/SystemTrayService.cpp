#include "features/desktop_integration/SystemTrayService.h"

#include "utils/Logger.h"

namespace app {

namespace {

const Logger& logger() {
  static const Logger log(QStringLiteral("SystemTrayService"));
  return log;
}

bool g_initialized = false;
bool g_windowVisible = true;

}  // namespace

SystemTrayService::Callbacks& SystemTrayService::callbacks() {
  static Callbacks all;
  return all;
}

QCoro::Task<> SystemTrayService::initialize() {
  if (g_initialized) co_return;
  g_initialized = true;
  logger().info(QStringLiteral("ℹ️ System tray not available yet; callbacks kept"));
}

bool SystemTrayService::isInitialized() { return g_initialized; }

QCoro::Task<> SystemTrayService::syncNotificationStates() {
  const Callbacks& c = callbacks();
  const bool meetings = c.getMeetingDetectionEnabled ? c.getMeetingDetectionEnabled() : false;
  const bool calendar = c.getCalendarNotificationsEnabled ? c.getCalendarNotificationsEnabled() : false;
  logger().fine(QStringLiteral("🔄 Tray notification states - meetings: %1, calendar: %2")
                    .arg(meetings ? "true" : "false", calendar ? "true" : "false"));
  co_return;
}

void SystemTrayService::updateWindowVisibility(bool visible) {
  if (g_windowVisible == visible) return;
  g_windowVisible = visible;
  logger().fine(visible ? QStringLiteral("🪟 Main window shown") : QStringLiteral("🪟 Main window hidden"));
}

bool SystemTrayService::isWindowVisible() { return g_windowVisible; }

}  // namespace app

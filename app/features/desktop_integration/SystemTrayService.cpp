#include "features/desktop_integration/SystemTrayService.h"

#include "services/Preferences.h"
#include "utils/Logger.h"

namespace app {

namespace {

const Logger& logger() {
  static const Logger log(QStringLiteral("SystemTrayService"));
  return log;
}

bool g_initialized = false;
bool g_windowVisible = true;
bool g_screenRecording = false;
bool g_audioRecording = false;
bool g_dictation = false;

void setMode(bool& mode, bool active, const char* name) {
  if (mode == active) return;
  mode = active;
  logger().fine(QStringLiteral("🎬 Tray %1 recording mode: %2").arg(QLatin1String(name), active ? "on" : "off"));
}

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

QCoro::Task<> SystemTrayService::setScreenRecordingMode(bool active) {
  setMode(g_screenRecording, active, "screen");
  co_return;
}

QCoro::Task<> SystemTrayService::setAudioRecordingMode(bool active) {
  setMode(g_audioRecording, active, "audio");
  co_return;
}

bool SystemTrayService::isScreenRecordingMode() { return g_screenRecording; }

bool SystemTrayService::isAudioRecordingMode() { return g_audioRecording; }

QCoro::Task<> SystemTrayService::setDictationMode(bool active) {
  setMode(g_dictation, active, "dictation");
  co_return;
}

bool SystemTrayService::isDictationModeActive() { return g_dictation; }

QCoro::Task<> SystemTrayService::refreshContextMenu() {
  const Callbacks& c = callbacks();
  const bool hasLast = c.getHasLastDictation ? c.getHasLastDictation() : false;
  logger().fine(QStringLiteral("🔄 Tray menu refresh - last dictation: %1").arg(hasLast ? "yes" : "no"));
  co_return;
}

QString SystemTrayService::dictationMode() {
  const QString mode = Preferences::shared().getString(QString::fromLatin1(kDictationModeKey)).value_or(QString());
  if (mode == QLatin1String("best") || mode == QLatin1String("answer")) return mode;
  return QStringLiteral("fast");
}

bool SystemTrayService::soundMuted() {
  return Preferences::shared().getBool(QString::fromLatin1(kSoundMutedKey)).value_or(false);
}

void SystemTrayService::reset() {
  g_initialized = false;
  g_windowVisible = true;
  g_screenRecording = false;
  g_audioRecording = false;
  g_dictation = false;
}

void SystemTrayService::updateWindowVisibility(bool visible) {
  if (g_windowVisible == visible) return;
  g_windowVisible = visible;
  logger().fine(visible ? QStringLiteral("🪟 Main window shown") : QStringLiteral("🪟 Main window hidden"));
}

bool SystemTrayService::isWindowVisible() { return g_windowVisible; }

void SystemTrayService::clearMeetingsCache() {
  // No tray menu holds a next meeting yet: nothing to clear.
  logger().fine(QStringLiteral("🗓️ Tray meetings cache cleared"));
}

}  // namespace app

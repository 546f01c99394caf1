#include "features/desktop_integration/SystemTrayService.h"

#include "features/desktop_integration/SystemTray.h"

namespace app {

namespace {

std::unique_ptr<SystemTray>& current() {
  static std::unique_ptr<SystemTray> tray;
  return tray;
}

}  // namespace

SystemTray& SystemTrayService::tray() {
  if (!current()) current() = std::make_unique<SystemTray>();
  return *current();
}

void SystemTrayService::install(std::unique_ptr<SystemTray> tray) { current() = std::move(tray); }

SystemTrayService::Callbacks& SystemTrayService::callbacks() { return tray().callbacks(); }

QCoro::Task<> SystemTrayService::initialize() { return tray().initialize(); }

QCoro::Task<> SystemTrayService::destroy() {
  tray().destroy();
  co_return;
}

bool SystemTrayService::isInitialized() { return tray().isInitialized(); }

QCoro::Task<> SystemTrayService::syncNotificationStates() { return tray().syncNotificationStates(); }

QCoro::Task<> SystemTrayService::setDictationMode(bool active) { return tray().setDictationMode(active); }

bool SystemTrayService::isDictationModeActive() { return tray().dictationActive(); }

QCoro::Task<> SystemTrayService::setScreenRecordingMode(bool active) { return tray().setScreenRecordingMode(active); }

QCoro::Task<> SystemTrayService::setAudioRecordingMode(bool active) { return tray().setAudioRecordingMode(active); }

bool SystemTrayService::isScreenRecordingMode() { return tray().screenRecordingActive(); }

bool SystemTrayService::isAudioRecordingMode() { return tray().audioRecordingActive(); }

void SystemTrayService::updateWindowVisibility(bool visible) { tray().updateWindowVisibility(visible); }

bool SystemTrayService::isWindowVisible() { return tray().windowVisible(); }

QCoro::Task<> SystemTrayService::refreshContextMenu() { return tray().refreshContextMenu(); }

void SystemTrayService::clearMeetingsCache() { tray().clearMeetingsCache(); }

QString SystemTrayService::dictationMode() { return tray().dictationMode(); }

bool SystemTrayService::soundMuted() { return tray().soundMuted(); }

QCoro::Task<> SystemTrayService::quit() { return tray().quit(); }

void SystemTrayService::reset() { current().reset(); }

}  // namespace app

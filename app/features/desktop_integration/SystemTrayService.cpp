/*
 * Passes calls through to the one SystemTray it owns and keeps no state besides that pointer, so a
 * flag set here is read back from the tray. Most coroutine methods return the tray's own task
 * directly: awaiting it waits for the tray's work, with no extra coroutine frame here.
 */
#include "features/desktop_integration/SystemTrayService.h"

#include "features/desktop_integration/SystemTray.h"

namespace app {

SystemTrayService::SystemTrayService() : tray_(std::make_unique<SystemTray>()) {}

// A null tray is replaced by a default one, so tray_ is set from construction on and the methods
// below dereference it without a check.
SystemTrayService::SystemTrayService(std::unique_ptr<SystemTray> tray)
    : tray_(tray ? std::move(tray) : std::make_unique<SystemTray>()) {}

// Defined here because the header only forward-declares SystemTray, and unique_ptr needs the
// complete type to delete it.
SystemTrayService::~SystemTrayService() = default;

SystemTrayService::Callbacks& SystemTrayService::callbacks() { return tray_->callbacks(); }

QCoro::Task<> SystemTrayService::initialize() { return tray_->initialize(); }

// The tray's destroy is a plain function; co_return makes this a coroutine that finishes without
// suspending.
QCoro::Task<> SystemTrayService::destroy() {
  tray_->destroy();
  co_return;
}

bool SystemTrayService::isInitialized() const { return tray_->isInitialized(); }

QCoro::Task<> SystemTrayService::syncNotificationStates() { return tray_->syncNotificationStates(); }

QCoro::Task<> SystemTrayService::setDictationMode(bool active) { return tray_->setDictationMode(active); }

bool SystemTrayService::isDictationModeActive() const { return tray_->dictationActive(); }

QCoro::Task<> SystemTrayService::setScreenRecordingMode(bool active) { return tray_->setScreenRecordingMode(active); }

QCoro::Task<> SystemTrayService::setAudioRecordingMode(bool active) { return tray_->setAudioRecordingMode(active); }

bool SystemTrayService::isScreenRecordingMode() const { return tray_->screenRecordingActive(); }

bool SystemTrayService::isAudioRecordingMode() const { return tray_->audioRecordingActive(); }

void SystemTrayService::updateWindowVisibility(bool visible) { tray_->updateWindowVisibility(visible); }

bool SystemTrayService::isWindowVisible() const { return tray_->windowVisible(); }

QCoro::Task<> SystemTrayService::refreshContextMenu() { return tray_->refreshContextMenu(); }

void SystemTrayService::clearMeetingsCache() { tray_->clearMeetingsCache(); }

QString SystemTrayService::dictationMode() { return tray_->dictationMode(); }

bool SystemTrayService::soundMuted() { return tray_->soundMuted(); }

QCoro::Task<> SystemTrayService::quit() { return tray_->quit(); }

}  // namespace app

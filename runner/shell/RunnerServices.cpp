#include "runner/shell/RunnerServices.h"

#include "platform/capture/PulseConnection.h"

#include "runner/meetings/CalendarEventNativeService.h"
#include "runner/meetings/MeetingDetectionService.h"
#include "runner/recording/MacRecorderManager.h"
#include "runner/shell/RunnerChannels.h"
#include "runner/support/RunnerSettings.h"
#include "runner/upload/MacNativeApiClient.h"
#include "runner/upload/MacNativeBackgroundUploadManager.h"
#include "runner/upload/MacNativeUploadSessionStorage.h"
#include "runner/upload/UploadNotificationCenter.h"

#include "runner/hud/PlaceholderDictationHUD.h"
#include "runner/hud/PlaceholderRecordingHUD.h"

#include "platform/input/AccessibilityTrust.h"
#include "platform/input/XInputKeyMonitor.h"
#include "platform/input/XTestKeyboard.h"
#include "platform/notifications/UserNotificationCenter.h"
#include "platform/windows/EwmhActiveWindowSource.h"
#include "platform/secure_store/SecureStore.h"

namespace runner {

RunnerServices::RunnerServices(std::unique_ptr<RunnerSettings> settings)
    : settings_(settings ? std::move(settings) : std::make_unique<RunnerSettings>(RunnerSettings::defaultFilePath())),
      backupLocations_(SegmentBackupLocations::standard()),
      soundServer_(std::make_unique<platform::capture::PulseConnection>(QStringLiteral("Vantrel"))),
      uploadNotifications_(std::make_unique<UploadNotificationCenter>()),
      apiClient_(std::make_unique<MacNativeApiClient>(*settings_, platform::SecureStore::system())),
      sessionStorage_(std::make_unique<MacNativeUploadSessionStorage>()),
      uploadManager_(std::make_unique<MacNativeBackgroundUploadManager>(*apiClient_, *sessionStorage_, *uploadNotifications_)),
      recorder_(std::make_unique<MacRecorderManager>()),
      meetingDetection_(std::make_unique<MeetingDetectionService>(*settings_)),
      calendarEvents_(std::make_unique<CalendarEventNativeService>(*settings_)),
      keyMonitor_(std::make_unique<platform::input::XInputKeyMonitor>()),
      keyboard_(std::make_unique<platform::input::XTestKeyboard>()),
      activeWindows_(std::make_unique<platform::windows::EwmhActiveWindowSource>()) {}

RunnerServices::~RunnerServices() {
  // The channels lend themselves to the facilities: drop them first.
  delete channels_.data();
}

AppDelegate::Services RunnerServices::delegateServices() const {
  return {apiClient_.get(), uploadManager_.get(), sessionStorage_.get(), &platform::UserNotificationCenter::current()};
}

WindowControlServices RunnerServices::windowControlServices() const {
  return {*settings_,
          *meetingDetection_,
          *keyMonitor_,
          *keyboard_,
          *activeWindows_,
          &platform::input::isTrustedForAccessibility,
          &HotkeyKeycodes::resolve,
          [](RecordingType type) { return std::make_unique<PlaceholderRecordingHUD>(type); },
          [] { return std::make_unique<PlaceholderDictationHUD>(); }};
}

RunnerChannels& RunnerServices::registerChannels(engine::EngineView& engine, MainWindow& window) {
  auto* channels = new RunnerChannels(engine, {window, *recorder_, *meetingDetection_, *calendarEvents_, *settings_, *soundServer_, backupLocations_, *apiClient_, *uploadManager_, *sessionStorage_, windowControlServices()});
  channels_ = channels;
  return *channels;
}

}  // namespace runner

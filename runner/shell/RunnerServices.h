#pragma once

#include "runner/backup/SegmentBackupLocations.h"
#include "runner/recording/MacRecorderManager.h"
#include "runner/shell/AppDelegate.h"
#include "runner/shell/RunnerChannels.h"
#include "runner/support/RunnerSettings.h"
#include "timing/ClockTimer.h"

#include <QPointer>

#include <atomic>
#include <future>
#include <functional>
#include <memory>

namespace engine {
class EngineView;
}

namespace platform::capture {
class PulseConnection;
}

namespace platform::audio_devices {
class PulseAudioDevices;
}

namespace platform::input {
class XInputKeyMonitor;
class XTestKeyboard;
}  // namespace platform::input

namespace platform::windows {
class EwmhActiveWindowSource;
}

namespace runner {

class CalendarEventNativeService;
class MacNativeApiClient;
class MacNativeBackgroundUploadManager;
class MacNativeUploadSessionStorage;
class MacRecorderManager;
class MainWindow;
class MeetingDetectionService;
class UploadNotificationCenter;

// The composition root: makes every process-wide facility of the runner once,
// in dependency order, and hands each to its users by reference; nothing in
// the runner reaches a facility any other way. Thread: main thread.
class RunnerServices {
 public:
  // Run on a recording's file writer before each picture (screen) or sound
  // block (audio only) it encodes: tests make the encoders slow with them.
  struct EncodeHooks {
    std::function<void()> beforeEachPicture;
    std::function<void()> beforeEachBlock;
  };

  // `settings` null: the settings file in the application-data folder.
  explicit RunnerServices(std::unique_ptr<RunnerSettings> settings = nullptr, EncodeHooks hooks = {});
  ~RunnerServices();
  RunnerServices(const RunnerServices&) = delete;
  RunnerServices& operator=(const RunnerServices&) = delete;

  // Starts what the app's first frame does not need: the upload worker and
  // the sound-server connection. Until then the channels hold the app's
  // calls (ServiceStartGate); the meeting, calendar and update services
  // start at those calls and the desktop notifications at their first use.
  void start();
  bool isStarted() const { return started_; }

  RunnerSettings& settings() const { return *settings_; }
  // Where the chunk writers keep segment backups and recovery finds them.
  const SegmentBackupLocations& backupLocations() const { return backupLocations_; }
  // The one sound-server connection of recording, dictation and meeting detection.
  platform::capture::PulseConnection& soundServer() const { return *soundServer_; }
  UploadNotificationCenter& uploadNotifications() const { return *uploadNotifications_; }
  MacNativeApiClient& apiClient() const { return *apiClient_; }
  MacNativeUploadSessionStorage& sessionStorage() const { return *sessionStorage_; }
  MacNativeBackgroundUploadManager& uploadManager() const { return *uploadManager_; }
  MacRecorderManager& recorder() const { return *recorder_; }
  MeetingDetectionService& meetingDetection() const { return *meetingDetection_; }
  CalendarEventNativeService& calendarEvents() const { return *calendarEvents_; }

  AppDelegate::Services delegateServices() const;
  // The delegate that the notification channel posts through; set before the channels register.
  void setAppDelegate(AppDelegate* delegate) { delegate_ = delegate; }
  // The hot key, paste, focus and panels of the window-control channel.
  WindowControlServices windowControlServices() const;

  // Registers every channel on `engine`, the engine of `window`. The channels
  // live as long as the engine's messenger.
  RunnerChannels& registerChannels(engine::EngineView& engine, MainWindow& window);
  // The channels of the last registration, or null once its engine is gone.
  RunnerChannels* channels() const { return channels_; }

 private:
  MacRecorderManager::Environment recorderEnvironment(EncodeHooks hooks);

  std::unique_ptr<RunnerSettings> settings_;
  SegmentBackupLocations backupLocations_;
  std::unique_ptr<platform::capture::PulseConnection> soundServer_;
  // The connection made off the main thread a few seconds after start();
  // waited for before the connection goes.
  std::future<void> soundServerWarmUp_;
  timing::ClockTimer soundServerWarmUpTimer_;
  // Recordings an earlier run left (screen recordings' working copies,
  // two-track files), made playable off the main thread from start(); told
  // to stop and waited for when the services go.
  std::atomic<bool> stopLeftoverSweep_{false};
  std::future<void> leftoverSweep_;
  bool started_ = false;
  std::unique_ptr<UploadNotificationCenter> uploadNotifications_;
  std::unique_ptr<MacNativeApiClient> apiClient_;
  std::unique_ptr<MacNativeUploadSessionStorage> sessionStorage_;
  std::unique_ptr<MacNativeBackgroundUploadManager> uploadManager_;
  std::unique_ptr<MacRecorderManager> recorder_;
  std::unique_ptr<platform::audio_devices::PulseAudioDevices> audioDevices_;
  std::unique_ptr<platform::windows::EwmhActiveWindowSource> activeWindows_;
  std::unique_ptr<MeetingDetectionService> meetingDetection_;
  std::unique_ptr<CalendarEventNativeService> calendarEvents_;
  std::unique_ptr<platform::input::XInputKeyMonitor> keyMonitor_;
  std::unique_ptr<platform::input::XTestKeyboard> keyboard_;
  QPointer<RunnerChannels> channels_;
  AppDelegate* delegate_ = nullptr;
  // The media module (FFmpeg) loads on a worker a few seconds after start-up,
  // once the window is up, so the first recording does not wait for the
  // dynamic loader. Waited for on the way out.
  std::future<void> mediaPreload_;
  timing::ClockTimer mediaPreloadTimer_;
};

}  // namespace runner

#pragma once

#include "runner/meetings/AudioDeviceMonitor.h"
#include "runner/support/LentChannel.h"
#include "timing/ClockTimer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace platform::windows {
class ApplicationEnvironment;
}

namespace runner {

class RunnerSettings;

// The meeting detector: one per process, made by the composition root. It
// watches the microphone (through its own AudioDeviceMonitor) and the running
// and frontmost applications, offers the recording of a meeting, and reports
// to the app on the channel the meeting-detection handler lends it. Its
// dismissal and switches live in the runner settings; timers and ages go
// through the runner clock. Thread: main thread.
class MeetingDetectionService {
 public:
  MeetingDetectionService(RunnerSettings& settings, platform::audio_devices::AudioDeviceBackend& audioDevices,
                          platform::windows::ApplicationEnvironment& applications);
  ~MeetingDetectionService();
  MeetingDetectionService(const MeetingDetectionService&) = delete;
  MeetingDetectionService& operator=(const MeetingDetectionService&) = delete;

  // Lent by the meeting-detection channel handler.
  LentChannel methodChannel;
  // The stored switch ("meetingDetectionEnabled", true when never set);
  // reported to the app, not consulted by detection itself.
  bool isEnabled = true;
  bool isMonitoring = false;

  void startMonitoring();
  void stopMonitoring();
  void showHUD(const QString& appName);
  void hideHUD();
  // Remembers the detected application as dismissed and hides the prompt.
  void userDismissedNotification();
  void setRecordingActive(bool active);
  void setDictationActive(bool active);
  void disableNotificationsForApp(const QString& appName);
  void enableNotificationsForApp(const QString& appName);

  // The 3 s poll of the applications and the microphone.
  void checkForMeetingApps();

  QStringList disabledApps() const;
  AudioDeviceMonitor& audioMonitor() { return audioMonitor_; }
  std::optional<QString> detectedApp() const { return currentlyDetectedApp_; }
  std::optional<QString> dismissedForApp() const { return dismissedForApp_; }
  bool isRecordingActive() const { return isRecordingActive_; }
  bool isDictationActive() const { return isDictationActive_; }
  bool isHUDShown() const { return hudApp_.has_value(); }
  bool isPolling() const { return appDetectionTimer_.isActive(); }

 private:
  void loadPreferences();
  // The dismissal kept for a name (none too) at the present time, and its clearing.
  void recordDismissal(const std::optional<QString>& appName);
  void clearDismissal();
  void handleMicrophoneStateChange(bool inUse);
  void handleInputDeviceChange(const std::optional<QString>& deviceName);
  void send(const QString& method, const QVariant& arguments) const;

  RunnerSettings& settings_;
  platform::windows::ApplicationEnvironment& applications_;
  AudioDeviceMonitor audioMonitor_;
  timing::ClockTimer appDetectionTimer_;
  timing::ClockTimer debounceTimer_;
  timing::ClockTimer startupCheck_;
  std::optional<QString> currentlyDetectedApp_;
  std::optional<QString> dismissedForApp_;
  std::optional<QDateTime> lastMicActiveTime_;
  std::optional<QDateTime> micBecameInactiveTime_;
  std::optional<bool> lastPolledMicState_;
  std::optional<QDateTime> frontmostMeetingAppStartTime_;
  std::optional<QString> lastFrontmostMeetingApp_;
  bool isRecordingActive_ = false;
  bool isDictationActive_ = false;
  std::optional<QString> hudApp_;
  // Timers and monitor callbacks hold this weakly.
  std::shared_ptr<MeetingDetectionService*> self_;
};

}  // namespace runner

#pragma once

#include "runner/meetings/AudioDeviceMonitor.h"
#include "runner/meetings/MeetingPanel.h"
#include "runner/support/LentChannel.h"
#include "timing/ClockTimer.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace platform::windows {
class ApplicationEnvironment;
struct RunningApplication;
}

namespace runner {

class RunnerSettings;

// The meeting detector: one per process, made by the composition root. It
// watches the microphone (through its own AudioDeviceMonitor) and the running
// and frontmost applications, offers the recording of a meeting, and reports
// to the app on the channel the meeting-detection handler lends it. Its
// dismissal and switches live in the runner settings; timers and ages go
// through the runner clock. The prompt's show and hide run on the next turn
// of the main loop, in call order. Thread: main thread.
class MeetingDetectionService : public QObject {
  Q_OBJECT

 public:
  MeetingDetectionService(RunnerSettings& settings, platform::audio_devices::AudioDeviceBackend& audioDevices,
                          platform::windows::ApplicationEnvironment& applications);
  ~MeetingDetectionService() override;
  MeetingDetectionService(const MeetingDetectionService&) = delete;
  MeetingDetectionService& operator=(const MeetingDetectionService&) = delete;

  // Lent by the meeting-detection channel handler.
  LentChannel methodChannel;
  // Makes each prompt's panel; the runner's own floating panel unless replaced.
  MeetingPanelFactory makePanel;
  // Raises and activates the main window (the window manager may refuse).
  std::function<void()> activateApplication;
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
  void displayMeetingHUD(const QString& appName);
  void userRequestedScreenRecording();
  void userRequestedAudioRecording();
  void openVantrel();
  void openMeetingDetectionSettings();

  // The detection rules: the 3 s poll, the microphone and device handlers,
  // the one evaluation every trigger goes through.
  void checkForMeetingApps();
  void handleMicrophoneStateChange(bool isInUse);
  void handleInputDeviceChange(const std::optional<QString>& deviceName);
  void evaluateMeetingDetection(const QString& reason);
  // The meeting service a meeting-like window title names ("Web Meeting" when none).
  static QString detectMeetingServiceFromTitle(const QString& title);

  QStringList disabledApps() const;
  AudioDeviceMonitor& audioMonitor() { return audioMonitor_; }
  std::optional<QString> detectedApp() const { return currentlyDetectedApp_; }
  std::optional<QString> dismissedForApp() const { return dismissedForApp_; }
  bool isRecordingActive() const { return isRecordingActive_; }
  bool isDictationActive() const { return isDictationActive_; }
  bool isHUDShown() const { return meetingHUD_ != nullptr; }
  bool isPolling() const { return appDetectionTimer_.isActive(); }

 signals:
  // The in-process notifications (MeetingDetectionConfig's names): a
  // detection reported, and the microphone of a detected meeting gone idle.
  void meetingDetectedNotification(const QString& appName);
  void meetingEndedNotification();

 private:
  void loadPreferences();
  // The dismissal kept for a name (none too) at the present time, and its clearing.
  void recordDismissal(const std::optional<QString>& appName);
  void clearDismissal();
  void userRequestedRecording(const QString& type);
  void openMainWindow(const QString& line, const QString& event);
  void offer(const QString& candidate, bool micInUse, const QString& reason);
  bool shouldResetDismissState(const std::optional<QString>& appName);
  void handleMeetingEnded();
  bool isAppStillRunning(const QString& appName, const std::vector<platform::windows::RunningApplication>& running) const;
  std::optional<QString> detectRunningMeetingApp(const std::vector<platform::windows::RunningApplication>& running) const;
  std::optional<QString> detectMeetingFromWindowTitles();
  // Seconds since `since`, on the runner clock.
  static double secondsSince(const QDateTime& since);
  void send(const QString& method, const QVariant& arguments = {}) const;

  RunnerSettings& settings_;
  platform::windows::ApplicationEnvironment& applications_;
  AudioDeviceMonitor audioMonitor_;
  timing::ClockTimer appDetectionTimer_;
  timing::ClockTimer debounceTimer_;
  timing::ClockTimer startupCheck_;
  // Evaluations 2 s after device changes; later changes do not cancel them.
  std::vector<timing::ClockTimer> deviceChangeEvaluations_;
  std::optional<QString> currentlyDetectedApp_;
  std::optional<QString> dismissedForApp_;
  std::optional<QDateTime> lastMicActiveTime_;
  std::optional<QDateTime> micBecameInactiveTime_;
  std::optional<bool> lastPolledMicState_;
  std::optional<QDateTime> frontmostMeetingAppStartTime_;
  std::optional<QString> lastFrontmostMeetingApp_;
  bool isRecordingActive_ = false;
  bool isDictationActive_ = false;
  std::unique_ptr<MeetingPanel> meetingHUD_;
  // Timers and monitor callbacks hold this weakly.
  std::shared_ptr<MeetingDetectionService*> self_;
};

}  // namespace runner

#pragma once

#include "runner/support/LentChannel.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace runner {

class RunnerSettings;

// The meeting detector: one per process, made by the composition root. What
// the channels use of it: its switches, the recording and dictation flags
// that keep the prompt away, the per-application opt-outs and the calls it
// sends to the app. Watching the microphone and windows, and the prompt
// panel itself, come with meeting detection. Thread: main thread.
class MeetingDetectionService {
 public:
  explicit MeetingDetectionService(RunnerSettings& settings);

  // Lent by the meeting-detection channel handler.
  LentChannel methodChannel;
  // The stored switch ("meetingDetectionEnabled", true when never set).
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

  QStringList disabledApps() const;
  std::optional<QString> detectedApp() const { return detectedApp_; }
  bool isRecordingActive() const { return recordingActive_; }
  bool isDictationActive() const { return dictationActive_; }
  bool isHUDShown() const { return hudApp_.has_value(); }

 private:
  void rememberDismissal();
  void send(const QString& method, const QVariant& arguments) const;

  RunnerSettings& settings_;
  std::optional<QString> detectedApp_;
  std::optional<QString> hudApp_;
  bool recordingActive_ = false;
  bool dictationActive_ = false;
};

}  // namespace runner

#pragma once

#include "engine/BinaryMessenger.h"
#include "features/voice_recorder/AudioService.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace app {

class LibraryProvider;
class PermissionsService;
class RecorderProvider;
class TeamProvider;

// The controller behind the voice recorder's views: owns one AudioService,
// remembers the team and folder the recording goes to, and runs start or
// stop (one toggle, with the consent prompt), pause, resume and cancel,
// keeping the RecorderProvider in step. Whether a recording runs is the
// holder's knowledge, so a new controller continues a running recording.
// Waits run on the app clock. UI thread only.
class RecordScreenLogic : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kStartSoundDelay{100};
  static constexpr std::chrono::milliseconds kStopSoundDelay{200};
  static constexpr std::chrono::milliseconds kRefreshDelay{500};
  static constexpr const char* kRecentsFolderId = "recents";

  struct Services {
    const engine::BinaryMessenger::Endpoint* messenger = nullptr;  // none: every runner call fails
    RecorderProvider* recorder = nullptr;
    LibraryProvider* library = nullptr;
    const TeamProvider* teams = nullptr;
    // The dialog's "Settings"; none: the button only closes it.
    PermissionsService* permissions = nullptr;
    // The one-time AI consent modal (the shell's); default: consent refused, nothing starts.
    std::function<QCoro::Task<bool>(QWidget* context)> askConsent;
    AudioService::Services audio;
  };

  explicit RecordScreenLogic(Services services, QObject* parent = nullptr);
  ~RecordScreenLogic() override;

  void initLogic(QWidget* context);
  void refreshCapturedContext(QWidget* context);
  QString getTeamId() const;
  QString getFolderId() const;
  bool isInitialized() const { return initialized_; }
  // A start (until it is recording) or a stop is running; another toggle is dropped.
  bool isBusy() const { return busy_; }

  QCoro::Task<> toggleRecording(QWidget* context);
  // Raises what the stop raised; the outcome says where the recording is.
  QCoro::Task<AudioService::StopOutcome> stopRecording(QWidget* context);
  QCoro::Task<> pauseRecording(QWidget* context);
  QCoro::Task<> resumeRecording(QWidget* context);
  QCoro::Task<> cancelRecording(QWidget* context);
  QCoro::Task<> showMicInUseDialog(QWidget* context);
  QCoro::Task<> showPermissionDialog(QWidget* context);
  // Resynchronises the holder when the app became active again.
  QCoro::Task<> onLifecycleChanged(Qt::ApplicationState state);
  void dispose();

  AudioService& audioService() { return audio_; }
  RecorderProvider* recorder() const { return services_.recorder; }

  // The texts of the toasts and dialogs.
  static constexpr const char* kSavedToast = "Recording saved successfully";
  static constexpr const char* kSavedLocallyToast = "Recording saved locally; upload failed";
  static constexpr const char* kSaveFailedToast = "Failed to save recording";
  static constexpr const char* kStartFailedToast = "Failed to start recording";
  static constexpr const char* kMicTitle = "Microphone Unavailable";

 private:
  QCoro::Task<> startRecordingFlow(QWidget* context);
  QString currentTeamId() const;
  QString currentFolderId() const;
  void capture();

  Services services_;
  // Without a runner the calls go to a messenger of its own, where nothing answers.
  std::unique_ptr<engine::BinaryMessenger> detached_;
  AudioService audio_;
  bool initialized_ = false;
  bool busy_ = false;
  quint64 busyToken_ = 0;
  QPointer<QWidget> context_;
  std::optional<QString> capturedTeamId_;
  std::optional<QString> capturedFolderId_;
};

}  // namespace app

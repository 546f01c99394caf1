#pragma once

#include "engine/BinaryMessenger.h"
#include "services/MacRecorderService.h"
#include "services/models/MacRecordingMode.h"
#include "utils/ClockTimer.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace app {

class FileArrivals;
class PendingItemStore;
class PermissionsService;
class RecordingEntryEvents;
class SystemTrayService;
class TeamProvider;

// The state holder of one desktop recording mode (screen with audio, or audio
// only), from activation to upload: the AI-consent and permission gate, the
// recording HUD and the tray's recording mode, the screen-content picker, the
// start and stop through MacRecorderService, the 1 s duration tick, the local
// copy and upload outcome, toasts, analytics and the start and stop sounds.
// Overlap is kept out by flags: one start and one stop at a time. The holder
// does not guard across the two modes; callers do (RecordingStarter).
// UI thread only.
class MacRecordingProvider : public QObject {
  Q_OBJECT

 public:
  struct Services {
    // The runner's window-control (HUD) and meeting-detection channels; none: those calls are skipped.
    const engine::BinaryMessenger::Endpoint* messenger = nullptr;
    // The recorder client, one for both holders (one recording at a time);
    // none: one of the holder's own without a runner, which refuses every call.
    MacRecorderService* recorder = nullptr;
    // The tray's recording flag and its mute, one for both holders; none: a
    // tray of the holder's own, never shown.
    SystemTrayService* tray = nullptr;
    // None: every permission reads as missing.
    PermissionsService* permissions = nullptr;
    // Where each recording's upload goes: the selected team and the open folder.
    const TeamProvider* teams = nullptr;
    // The library's pending items; none: no item is touched.
    PendingItemStore* pendingItems = nullptr;
    // Where an uploaded recording's file goes; none: nowhere.
    FileArrivals* arrivals = nullptr;
    // The folder open in the library; none: "recents".
    std::function<QString()> openFolderId;
    // The one-time AI consent modal (start-up's); default: consent refused, nothing starts.
    std::function<QCoro::Task<bool>(QWidget* context)> askConsent;
    // Default: PermissionDeniedDialog::show; `details` is the permission answer's "details".
    std::function<QCoro::Task<bool>(QWidget* context, bool microphoneMissing, bool screenCaptureMissing,
                                    const QVariantMap& details)>
        showPermissionDialog;
    // Default: the root navigator's current context.
    std::function<QWidget*()> navigatorContext;
  };

  // The app-side value of the "_uploaded" event's "upload_type".
  static constexpr const char* kAppUploadType = "app";

  MacRecordingProvider(MacRecordingMode mode, Services services, QObject* parent = nullptr);
  // Without a runner or permissions: for views that only read the flags.
  explicit MacRecordingProvider(MacRecordingMode mode, QObject* parent = nullptr);
  ~MacRecordingProvider() override;

  MacRecordingMode mode() const { return mode_; }
  bool isRecording() const { return flags_.isRecording; }
  bool isStarting() const { return flags_.isStarting; }
  bool isStopping() const { return flags_.isStopping; }
  bool isHUDModeActive() const { return flags_.isHUDModeActive; }
  // From the moment an activation is asked until its consent and permission
  // gate has answered.
  bool isActivating() const { return activating_; }
  // From the moment a stop begins until the recorder has finished, or while the runner mixes.
  bool isPostProcessing() const { return flags_.isPostProcessing; }
  double postProcessingProgress() const { return postProcessingProgress_; }
  std::chrono::milliseconds recordingDuration() const { return flags_.recordingDuration; }
  const std::optional<QDateTime>& recordingStartTime() const { return recordingStartTime_; }
  const std::optional<QString>& teamId() const { return teamId_; }
  const std::optional<QString>& folderId() const { return folderId_; }

  // Consent and permissions, HUD mode, tray, HUD, then the start.
  virtual QCoro::Task<> activateRecordingMode();
  // Starts the runner's recording once; nothing while one starts or runs.
  QCoro::Task<> startRecording(QWidget* context = nullptr);
  // The stop sequence; a second stop while one runs returns at once.
  virtual QCoro::Task<> stopRecording(QWidget* context = nullptr);
  // The HUD was closed: stop when recording, then leave the mode.
  QCoro::Task<> handleHUDClose();
  // Stop when recording, hide the HUD, leave HUD mode, tray off.
  QCoro::Task<> deactivateRecordingMode();
  // Clears the starting and post-processing flags and notifies.
  void setProcessingState();
  void setUploadConfig(QString teamId, QString folderId);

  // The flags the views read, as one value; setFlags notifies (views' tests
  // put a holder into a state without a runner).
  struct Flags {
    bool isRecording = false;
    bool isStarting = false;
    bool isStopping = false;
    bool isPostProcessing = false;
    bool isHUDModeActive = false;
    std::chrono::milliseconds recordingDuration{0};
  };
  const Flags& flags() const { return flags_; }
  void setFlags(const Flags& flags);

  // The class-wide part: one receiver of the runner's recording-entry events,
  // made by start-up and shared by both modes.
  void setEntryEvents(RecordingEntryEvents* events) { entryEvents_ = events; }
  RecordingEntryEvents* entryEvents() const { return entryEvents_; }

 signals:
  void changed();

 private:
  QString label() const;
  QString type() const;
  bool screenVariant() const;
  QWidget* navigatorContext() const;
  // The AI consent, then the permission check; false: no recording now.
  QCoro::Task<bool> checkBeforeRecording();
  QCoro::Task<bool> checkPermissionsBeforeRecording();
  void takeUploadTarget();
  QCoro::Task<> stopRecordingInternal(QWidget* context);
  // No team: the recording is kept, its item fails with the copy as its backup.
  QCoro::Task<> keepWithoutUpload(std::optional<QString> itemId);
  // The app's own upload's progress onto the recording's pending item.
  MacRecorderService::UploadProgress itemProgress(const std::optional<QString>& itemId);
  // After the app's own upload: done, the item gives way to the file; failed,
  // it fails with the local copy as its backup so that Retry has something.
  void settleItem(const std::optional<QString>& itemId, const MacRecordingStopResult& result);
  // A failed start or stop: logged, tray off outside HUD mode, an error toast.
  QCoro::Task<> reportFailure(QString what, std::exception_ptr failure);
  QCoro::Task<> setTrayMode(bool active);
  QCoro::Task<> callHUD(QString screenMethod, QString audioMethod, QVariant arguments = {});
  void notifyNativeRecordingState(bool active);
  void startDurationTimer();
  void stopDurationTimer();
  QCoro::Task<> tick();
  void setError(const QString& message);
  void showToastSafe(const QString& message, bool isError = false);
  void track(const QString& suffix, QJsonObject properties);

  const MacRecordingMode mode_;
  Services services_;
  std::unique_ptr<MacRecorderService> ownRecorder_;
  std::unique_ptr<SystemTrayService> ownTray_;
  Flags flags_;
  double postProcessingProgress_ = 0.0;
  std::optional<QDateTime> recordingStartTime_;
  std::optional<QString> teamId_;
  std::optional<QString> folderId_;
  ClockTimer durationTimer_;
  bool activating_ = false;
  bool statusRequestOut_ = false;
  RecordingEntryEvents* entryEvents_ = nullptr;
};

}  // namespace app

#pragma once

#include "runner/hud/HUDUploadState.h"
#include "runner/hud/RecordingHUD.h"
#include "timing/ClockTimer.h"

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <QMessageBox>

namespace runner {

class HUDFloatingPanel;
class RecordingHUDView;
class RunnerSettings;
class UploadNotificationCenter;

// The floating panel of one screen or audio-only recording: the clock from
// the recording's start, stop, a close that asks first, minimise, and after
// the stop the upload display, fed by the app's calls and by the upload
// engine's notifications for the tracked file id only. 200 × 70, its right
// edge 20 from the main screen's and its top 60 from the top; the frame is
// saved per kind at each hide. Never takes the keyboard (the close
// confirmation is a dialog of its own). Thread: main thread.
class RecordingHUDPanel : public RecordingHUD {
 public:
  // `notifications` may be null (no upload engine).
  RecordingHUDPanel(RecordingType type, RunnerSettings& settings, UploadNotificationCenter* notifications);
  ~RecordingHUDPanel() override;

  // Where the panel of `type` keeps its frame.
  static QString positionKey(RecordingType type);

  RecordingType type() const override { return type_; }
  bool isProcessing() const override { return processing_; }
  void show(std::optional<qint64> recordingStartTimeMs) override;
  void hide() override;
  void updateRecordingState(bool recording) override;
  void showUploadProgress() override;
  void hideUploadProgress() override;
  void completeUpload() override;
  void showFinishingProgress(double fraction) override;
  bool finishOnItsOwn() override;

  // What the engine's notification `name` does to the panel (as posted).
  void handleNotification(const QString& name, const QVariantMap& userInfo);

  HUDFloatingPanel& panel() const { return *panel_; }
  RecordingHUDView& view() const { return *view_; }
  const HUDUploadState& uploadState() const { return upload_; }
  bool isRecording() const { return recording_; }
  double elapsedTime() const { return elapsed_; }
  int clockTicks() const { return tick_.isActive() ? 1 : 0; }
  // The open close confirmation, or null.
  QMessageBox* confirmation() const { return confirmation_; }

 private:
  bool tracks(const QVariantMap& userInfo) const;
  void startClock(std::optional<qint64> startTimeMs);
  void stopClock();
  void tick();
  void refresh();
  void requestStop();
  void askToStop();
  void closeRequested();
  void placeTopRight();
  void savePosition();
  void restorePosition();

  RecordingType type_;
  RunnerSettings& settings_;
  // The context of queued work and connections: gone with the panel, so
  // nothing reaches it later, while its window may still be fading out.
  std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
  std::unique_ptr<HUDFloatingPanel> panel_;
  RecordingHUDView* view_;  // owned by the panel
  QMetaObject::Connection notificationsConnection_;
  timing::ClockTimer tick_;
  timing::ClockTimer hideAfterComplete_;
  timing::ClockTimer hideAfterUploaded_;
  std::optional<QDateTime> clockStart_;
  std::optional<qint64> pendingStartTimeMs_;
  bool recording_ = false;
  // hide() was asked and its queued part has not run.
  bool hidePending_ = false;
  // The owner has let the panel go: it hides itself once the upload's end was shown.
  bool leaving_ = false;
  bool processing_ = false;
  double elapsed_ = 0;
  HUDUploadState upload_;
  QPointer<QMessageBox> confirmation_;
};

}  // namespace runner

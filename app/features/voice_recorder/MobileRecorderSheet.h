#pragma once

#include "utils/ClockTimer.h"
#include "widgets/PulseAnimation.h"
#include "widgets/SheetCard.h"

#include <QCoroTask>
#include <QVariant>

namespace app {

class ProgressRing;
class RecordScreenLogic;
class RecorderProvider;
class RecordingControls;
class RecordingTimer;
class RecordingWaveform;

// The "New Recording" sheet: 385 ms after its first frame it joins the
// recording that runs or starts one through the controller, then shows the
// clock, the live waveform and pause or resume, stop and cancel. It reads the
// recorder's holder and keeps no copy of its state; closing it while a
// recording runs leaves the recording to the holder. Timers and the pulse run
// on the app clock. UI thread only.
class MobileRecorderSheet : public SheetCard {
  Q_OBJECT

 public:
  static constexpr const char* kTitle = "New Recording";

  // What the body shows for the sheet's flags.
  struct Plan {
    bool spinner = false;
    bool clock = false;     // the timer and the waveform
    bool controls = false;
    bool saving = false;
  };
  static Plan plan(bool initialising, bool started, bool saving);

  // The controller outlives the sheet (its owner view holds it).
  explicit MobileRecorderSheet(RecordScreenLogic& controller, QWidget* parent = nullptr);
  ~MobileRecorderSheet() override;

  // Opens the sheet over `context`'s window; resolves when it closed.
  static QCoro::Task<QVariant> show(QWidget* context, RecordScreenLogic& controller);

  bool isStarted() const { return started_; }
  bool isSaving() const { return saving_; }
  bool isInitialising() const { return initialising_; }
  const PulseAnimation& pulse() const { return pulse_; }
  Plan currentPlan() const { return plan(initialising_, started_, saving_); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  RecorderProvider* recorder() const;
  void registerCallbacks();
  void clearCallbacks();
  QCoro::Task<> setUpAndStart();
  QCoro::Task<> startRecording();
  QCoro::Task<> togglePause();
  QCoro::Task<> stopRecording();
  QCoro::Task<> cancelRecording();
  QCoro::Task<> liveActivityStop();
  QCoro::Task<> liveActivityPause();
  QCoro::Task<> liveActivityResume();
  void closeSheet();
  void refresh();

  RecordScreenLogic& controller_;
  PulseAnimation pulse_;
  bool started_ = false;
  bool saving_ = false;
  bool initialising_ = true;
  bool firstFrameScheduled_ = false;
  ClockTimer startTimer_;

  ProgressRing* spinner_ = nullptr;
  RecordingTimer* timer_ = nullptr;
  RecordingWaveform* waveform_ = nullptr;
  QWidget* savingBox_ = nullptr;
  RecordingControls* controls_ = nullptr;
};

}  // namespace app

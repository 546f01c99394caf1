/*
 * Drives a recording sheet from three flags, initialising_, started_ and saving_, which plan()
 * turns into what is visible and refresh() applies to the widgets. Pause state and elapsed time
 * are read from the RecorderProvider at each refresh, while the flags change here, around calls to
 * the RecordScreenLogic. The first show leads to setUpAndStart(); the buttons and the holder's
 * stop, pause and resume requests lead to the later steps. Those steps can outlast the sheet, so
 * code that goes on after a wait checks a QPointer before it touches a member.
 */
#include "features/voice_recorder/MobileRecorderSheet.h"

#include "features/voice_recorder/RecordScreenLogic.h"
#include "features/voice_recorder/RecorderProvider.h"
#include "features/voice_recorder/RecordingTimer.h"
#include "features/voice_recorder/RecordingWaveform.h"
#include "theme.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/AppCupertinoSheet.h"
#include "widgets/DialogRoute.h"
#include "widgets/ProgressRing.h"
#include "widgets/RecordingControls.h"

#include <QPointer>
#include <QVBoxLayout>

namespace app {
namespace {

using Metrics = Theme::Sheet;

const Logger& logger() {
  static const Logger instance(QStringLiteral("MobileRecorderSheet"));
  return instance;
}

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

// A finished task for requests that need no work, so the caller can await the result either way.
QCoro::Task<> nothing() { co_return; }

}  // namespace

// With (true, false, false) only the spinner shows, with (false, true, false) the clock and the
// controls. While saving, stopRecording() has already cleared started_, so (false, false, true)
// leaves the saving box alone. All three false gives an empty body, as after a refused start.
MobileRecorderSheet::Plan MobileRecorderSheet::plan(bool initialising, bool started, bool saving) {
  Plan p;
  p.spinner = initialising;
  p.clock = !initialising && started;
  p.saving = saving;
  p.controls = !saving && started && !initialising;
  return p;
}

MobileRecorderSheet::MobileRecorderSheet(RecordScreenLogic& controller, QWidget* parent)
    : SheetCard(QString::fromLatin1(kTitle), QStringLiteral("mobileRecorderSheet"), parent),
      controller_(controller),
      pulse_(Metrics::recorderPulseMs, 1.0, Metrics::recorderPulseTo) {
  QVBoxLayout* body = bodyLayout();
  body->addStretch(1);
  spinner_ = addSpinner(QStringLiteral("recorderSheetSpinner"));
  timer_ = new RecordingTimer;
  body->addWidget(timer_);
  waveform_ = new RecordingWaveform;
  body->addWidget(waveform_);
  body->addSpacing(Metrics::gap);
  savingBox_ = addStatus(QStringLiteral("Saving"), QStringLiteral("recorderSheetSaving"));
  controls_ = new RecordingControls({QStringLiteral("Cancel Recording?"),
                                     QStringLiteral("Are you sure you want to cancel this recording? Your recording "
                                                    "will be discarded."),
                                     QStringLiteral("Keep Recording"), QStringLiteral("Cancel Recording")});
  body->addWidget(controls_);
  body->addStretch(1);

  QPointer<MobileRecorderSheet> self(this);
  controls_->setOnPauseResume([self] {
    if (self) self->togglePause();
  });
  controls_->setOnStop([self] {
    if (self) self->stopRecording();
  });
  controls_->setOnCancel([self] {
    if (self) self->cancelRecording();
  });
  pulse_.setOnTick([self] {
    if (self) self->controls_->setPulse(self->pulse_.value());
  });
  if (RecorderProvider* holder = recorder()) connect(holder, &RecorderProvider::changed, this, &MobileRecorderSheet::refresh);
  // Levels go straight to the waveform and do not pass through refresh(), which handles the slower
  // changes of state.
  connect(&controller_.audioService(), &AudioService::levelsChanged, waveform_, &RecordingWaveform::setLevels);
  refresh();
}

// The tick handler is emptied before the pulse stops: its QPointer is still set while this
// destructor runs, so a late tick would still reach controls_. The holder's callbacks are cleared
// while controller_ can still name the holder.
MobileRecorderSheet::~MobileRecorderSheet() {
  startTimer_.cancel();
  pulse_.setOnTick({});
  pulse_.stopAndReset();
  clearCallbacks();
}

QCoro::Task<QVariant> MobileRecorderSheet::show(QWidget* context, RecordScreenLogic& controller) {
  RecordScreenLogic* owner = &controller;
  return showAppCupertinoSheet(context, [owner](QWidget*) { return new MobileRecorderSheet(*owner); });
}

RecorderProvider* MobileRecorderSheet::recorder() const { return controller_.recorder(); }

void MobileRecorderSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget can be shown more than once; the flag keeps a second show from registering the
  // callbacks and starting a recording again.
  if (firstFrameScheduled_) return;
  firstFrameScheduled_ = true;
  QPointer<MobileRecorderSheet> self(this);
  // Queued, so this runs once control is back in the event loop and not inside the show event. The
  // sheet may be gone by then, and again when the timer fires, hence both checks.
  QMetaObject::invokeMethod(this, [self] {
    if (!self) return;
    self->registerCallbacks();
    self->startTimer_ = Clock::current().singleShot(std::chrono::milliseconds(Metrics::startDelayMs), [self] {
      if (self && self->mounted()) self->setUpAndStart();
    });
  }, Qt::QueuedConnection);
}

void MobileRecorderSheet::registerCallbacks() {
  RecorderProvider* holder = recorder();
  if (!holder) return;
  QPointer<MobileRecorderSheet> self(this);
  holder->setOnStopRequested([self]() -> QCoro::Task<> { return self ? self->liveActivityStop() : nothing(); });
  holder->setOnPauseRequested([self]() -> QCoro::Task<> { return self ? self->liveActivityPause() : nothing(); });
  holder->setOnResumeRequested([self]() -> QCoro::Task<> { return self ? self->liveActivityResume() : nothing(); });
}

void MobileRecorderSheet::clearCallbacks() {
  RecorderProvider* holder = recorder();
  if (!holder) return;
  holder->setOnStopRequested({});
  holder->setOnPauseRequested({});
  holder->setOnResumeRequested({});
}

QCoro::Task<> MobileRecorderSheet::setUpAndStart() {
  RecorderProvider* holder = recorder();
  // A running recording is adopted by setting the flags. Going through toggleRecording() here
  // would stop it, since that call stops whatever the holder reports as recording.
  if (holder && holder->isRecording()) {
    started_ = true;
    initialising_ = false;
    pulse_.repeatBackAndForth();
    refresh();
    co_return;
  }
  auto startRecordingCall = startRecording();
  co_await startRecordingCall;
}

QCoro::Task<> MobileRecorderSheet::startRecording() {
  if (started_) co_return;
  QPointer<MobileRecorderSheet> self(this);
  // The controller is copied to a local pointer and the holder to a QPointer, because members may
  // no longer be read once a wait has let the sheet be deleted.
  RecordScreenLogic* controller = &controller_;
  QPointer<RecorderProvider> holder(recorder());
  // Dialogs and toasts go over the host window, which outlives the sheet.
  QPointer<QWidget> context(window());
  try {
    if (!holder || !holder->isRecording()) {
      auto toggleRecordingCall = controller->toggleRecording(context);
      co_await toggleRecordingCall;
    }
    if (!self || !self->mounted()) co_return;
    // The spinner stays up for this short pause, and the sheet can be closed during it, so the
    // check is made again afterwards.
    auto pause = Clock::current().sleep(std::chrono::milliseconds(Metrics::settleMs));
    co_await pause;
    if (!self || !self->mounted()) co_return;
    initialising_ = false;
    // The start was refused (its dialog or toast shown): nothing to show or to stop.
    started_ = holder && holder->isRecording();
    if (started_) pulse_.repeatBackAndForth();
    refresh();
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Error starting recording: ") + what(e));
    if (!self || !self->mounted()) co_return;
    started_ = false;
    initialising_ = false;
    refresh();
  }
}

QCoro::Task<> MobileRecorderSheet::togglePause() {
  QPointer<MobileRecorderSheet> self(this);
  RecordScreenLogic* controller = &controller_;
  QPointer<QWidget> context(window());
  RecorderProvider* holder = recorder();
  if (!holder) co_return;
  try {
    // The branch follows the holder's state at the click. The pulse changes only after the
    // controller has succeeded, so a throw skips it, and the refresh at the end shows what the
    // holder says.
    if (holder->isPaused()) {
      auto resumeRecordingCall = controller->resumeRecording(context);
      co_await resumeRecordingCall;
      if (self) pulse_.repeatBackAndForth();
    } else {
      auto pauseRecordingCall = controller->pauseRecording(context);
      co_await pauseRecordingCall;
      if (self) pulse_.stopAndReset();
    }
  } catch (const std::exception& e) {
    // The clock and the pulse go on as they were.
    logger().warning(QStringLiteral("Error toggling pause: ") + what(e));
  }
  if (self) refresh();
}

QCoro::Task<> MobileRecorderSheet::stopRecording() {
  if (!started_) co_return;
  QPointer<MobileRecorderSheet> self(this);
  RecordScreenLogic* controller = &controller_;
  QPointer<QWidget> context(window());
  // All of this happens before the first wait. Clearing started_ makes a second stop, or a cancel,
  // return at its guard, and saving_ swaps the clock and the buttons for the saving box.
  pulse_.stopAndReset();
  started_ = false;
  saving_ = true;
  refresh();
  try {
    auto toggleRecordingCall = controller->toggleRecording(context);
    // The wait covers the upload and the refresh of the library. A failed save is reported by a
    // toast inside toggleRecording(), which then returns normally, so the sheet closes in that
    // case too.
    co_await toggleRecordingCall;
    if (!self || !self->mounted()) co_return;
    saving_ = false;
    refresh();
    closeSheet();
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Error stopping recording: ") + what(e));
    if (!self || !self->mounted()) co_return;
    saving_ = false;
    refresh();
  }
}

QCoro::Task<> MobileRecorderSheet::cancelRecording() {
  if (!started_) co_return;
  QPointer<MobileRecorderSheet> self(this);
  RecordScreenLogic* controller = &controller_;
  QPointer<QWidget> context(window());
  // With all flags false the body is empty while the controller discards the recording, and
  // another stop or cancel is turned away by the guard.
  started_ = false;
  saving_ = false;
  pulse_.stopAndReset();
  refresh();
  try {
    auto cancelRecordingCall = controller->cancelRecording(context);
    co_await cancelRecordingCall;
    if (self && self->mounted()) closeSheet();
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Error canceling recording: ") + what(e));
    if (!self || !self->mounted()) co_return;
    // The controller rethrows a failed cancel. Setting started_ again brings the clock and the
    // buttons back, and the sheet stays open.
    started_ = true;
    pulse_.repeatBackAndForth();
    refresh();
  }
}

// A plain function that hands on the task of stopRecording(). A request that comes before the
// start, or after a stop or cancel has begun, gets the finished task.
QCoro::Task<> MobileRecorderSheet::liveActivityStop() {
  if (!mounted() || !started_) return nothing();
  return stopRecording();
}

QCoro::Task<> MobileRecorderSheet::liveActivityPause() {
  RecorderProvider* holder = recorder();
  // A request for the state the holder is already in does nothing: pausing twice calls the
  // controller once. Unlike togglePause(), this sets the pulse before the controller is asked, and
  // an error travels to whoever awaits the returned task.
  if (!mounted() || !started_ || !holder || holder->isPaused()) return nothing();
  pulse_.stopAndReset();
  return controller_.pauseRecording(window());
}

QCoro::Task<> MobileRecorderSheet::liveActivityResume() {
  RecorderProvider* holder = recorder();
  if (!mounted() || !started_ || !holder || !holder->isPaused()) return nothing();
  pulse_.repeatBackAndForth();
  return controller_.resumeRecording(window());
}

void MobileRecorderSheet::closeSheet() { DialogRoute::pop(this); }

// Reads everything afresh, so it can be called after any change and in any order. Without a holder
// the clock shows 0 seconds and counts as not paused.
void MobileRecorderSheet::refresh() {
  const Plan p = currentPlan();
  RecorderProvider* holder = recorder();
  const bool paused = holder && holder->isPaused();
  spinner_->setVisible(p.spinner);
  timer_->setVisible(p.clock);
  waveform_->setVisible(p.clock);
  timer_->setState(holder ? holder->elapsedSeconds() : 0, paused);
  waveform_->setPaused(paused);
  savingBox_->setVisible(p.saving);
  controls_->setVisible(p.controls);
  controls_->setPaused(paused);
  // Pushed here as well as on each tick, so that the value after a reset reaches the controls
  // without waiting for the pulse to run again.
  controls_->setPulse(pulse_.value());
  capBody();
}

}  // namespace app

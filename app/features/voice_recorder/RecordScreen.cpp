/*
 * Shows the recorder as a full window and passes its buttons on to a RecordScreenLogic. Each
 * recording button goes through runGuarded(), which starts the action, redraws, waits for it and
 * redraws again. What is drawn comes from plan(), fed in refresh() with the holder's recording and
 * paused state and the controller's busy flag. The holder's changed signal also triggers
 * refresh(), while sound levels go directly to the waveform. The first show initialises the
 * controller, and the destructor disposes of it.
 */
#include "features/voice_recorder/RecordScreen.h"

#include "features/voice_recorder/VoiceRecorderMetrics.h"
#include "widgets/navigation/AppNavigator.h"
#include "features/voice_recorder/RecorderProvider.h"
#include "features/voice_recorder/RecordingTimer.h"
#include "features/voice_recorder/RecordingWaveform.h"
#include "theme.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/IconButton.h"
#include "widgets/RecordingControls.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace app {

// Paused counts only while recording, so (false, true, false) still gives "Ready to record" with
// paused false. Busy affects the start button alone; the controls stay usable during a recording.
RecordScreen::Plan RecordScreen::plan(bool recording, bool paused, bool busy) {
  Plan p;
  p.showStart = !recording;
  p.showControls = recording;
  p.startEnabled = !busy;
  p.paused = recording && paused;
  p.status = !recording ? QStringLiteral("Ready to record") : paused ? QStringLiteral("Paused") : QStringLiteral("Recording");
  return p;
}

RecordScreen::RecordScreen(RecordScreenLogic::Services services, std::function<void()> back, QWidget* parent)
    : QWidget(parent), logic_(std::make_unique<RecordScreenLogic>(std::move(services))), back_(std::move(back)) {
  setObjectName(QStringLiteral("recordScreen"));
  if (!back_) {
    back_ = [] {
      if (AppNavigator* navigator = AppNavigator::current()) navigator->resetToHome();
    };
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(VoiceRecorderMetrics::RecordScreen::margin, VoiceRecorderMetrics::RecordScreen::margin, VoiceRecorderMetrics::RecordScreen::margin,
                             VoiceRecorderMetrics::RecordScreen::margin);
  column->setSpacing(VoiceRecorderMetrics::RecordScreen::gap);

  // The callbacks below hold this guarded pointer, as a click or a queued call may arrive after
  // the screen is gone.
  QPointer<RecordScreen> self(this);
  auto* backButton = new IconButton(Glyph::chevronLeft, QStringLiteral("Back to library"), [self] {
    // Queued: leaving deletes the screen that owns the button being clicked.
    QMetaObject::invokeMethod(qApp, [self] {
      if (self && self->back_) self->back_();
    }, Qt::QueuedConnection);
  });
  backButton->setObjectName(QStringLiteral("recordBackButton"));
  column->addWidget(backButton, 0, Qt::AlignLeft | Qt::AlignTop);
  column->addStretch(1);

  timer_ = new RecordingTimer(this);
  column->addWidget(timer_);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("recordStatus"));
  status_->setAlignment(Qt::AlignCenter);
  column->addWidget(status_);

  waveform_ = new RecordingWaveform(this);
  waveform_->setMaximumWidth(VoiceRecorderMetrics::RecordScreen::meterMaxWidth);
  // Centred: as wide as the window allows, up to its maximum.
  auto* waveformRow = new QHBoxLayout;
  waveformRow->addStretch(1);
  // The stretch factors are 1, 100 and 1: of 1020 free pixels the waveform would get 1000 and each
  // side 10, spacing aside. Once it reaches its maximum width, the sides share the rest and keep
  // it centred.
  waveformRow->addWidget(waveform_, 100);
  waveformRow->addStretch(1);
  column->addLayout(waveformRow);

  start_ = new DesktopModalActionButton(QStringLiteral("Start recording"));
  start_->setObjectName(QStringLiteral("recordToggleButton"));
  start_->setIcon(Glyph::mic);
  start_->setOnPressed([self] {
    // No failure toast is given, because toggleRecording() shows its own for a failed start or
    // save. The stop button below calls the same action, which picks start or stop from the
    // holder's state.
    if (self) self->runGuarded(&RecordScreenLogic::toggleRecording, nullptr);
  });
  column->addWidget(start_, 0, Qt::AlignHCenter);

  controls_ = new RecordingControls({QStringLiteral("Discard recording?"),
                                     QStringLiteral("The recording will be deleted and not uploaded."),
                                     QStringLiteral("Keep recording"), QStringLiteral("Discard")});
  controls_->setOnStop([self] {
    if (self) self->runGuarded(&RecordScreenLogic::toggleRecording, nullptr);
  });
  controls_->setOnPauseResume([self] {
    if (!self || !self->logic_->recorder()) return;
    if (self->logic_->recorder()->isPaused()) {
      self->runGuarded(&RecordScreenLogic::resumeRecording, "Failed to resume recording");
    } else {
      self->runGuarded(&RecordScreenLogic::pauseRecording, "Failed to pause recording");
    }
  });
  controls_->setOnCancel([self] {
    if (self) self->runGuarded(&RecordScreenLogic::cancelRecording, "Failed to cancel recording");
  });
  column->addWidget(controls_);
  column->addStretch(2);

  if (RecorderProvider* recorder = logic_->recorder()) connect(recorder, &RecorderProvider::changed, this, &RecordScreen::refresh);
  connect(&logic_->audioService(), &AudioService::levelsChanged, waveform_, &RecordingWaveform::setLevels);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [self](Qt::ApplicationState state) {
    if (self) self->logic_->onLifecycleChanged(state);
  });
  connect(&ThemeController::instance(), &ThemeController::changed, this, &RecordScreen::applyTheme);
  applyTheme();
  refresh();
}

// logic_ is destroyed after this body and before the child widgets, so the audio side is shut down
// while the controller still exists.
RecordScreen::~RecordScreen() { logic_->dispose(); }

void RecordScreen::runGuarded(QCoro::Task<> (RecordScreenLogic::*action)(QWidget*), const char* failureToast) {
  QPointer<RecordScreen> self(this);
  // The lambda captures nothing and takes all it needs as parameters. A coroutine keeps its
  // parameters in its own frame, while captures would die with the temporary lambda at the first
  // wait.
  [](QPointer<RecordScreen> screen, QCoro::Task<> (RecordScreenLogic::*act)(QWidget*), const char* toast) -> QCoro::Task<> {
    try {
      // The action runs up to its first wait at once, so the refresh that follows already sees the
      // busy flag and shows the start button as loading. Screen is used unchecked only here,
      // before anything has waited.
      auto running = (screen->logic_.get()->*act)(screen.data());
      if (screen) screen->refresh();
      co_await running;
    } catch (const std::exception&) {
      if (screen && toast) showToast(screen, QString::fromLatin1(toast), ToastOptions{.isError = true});
    }
    if (screen) screen->refresh();
  }(self, action, failureToast);
}

void RecordScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Guards against later shows. The queued call lets the show event finish before the controller
  // captures the team and the folder.
  if (firstFrameScheduled_) return;
  firstFrameScheduled_ = true;
  QPointer<RecordScreen> self(this);
  QMetaObject::invokeMethod(this, [self] {
    if (self) self->logic_->initLogic(self);
  }, Qt::QueuedConnection);
}

void RecordScreen::refresh() {
  RecorderProvider* recorder = logic_->recorder();
  const Plan p = plan(recorder && recorder->isRecording(), recorder && recorder->isPaused(), logic_->isBusy());
  start_->setVisible(p.showStart);
  // Loading is how a busy controller appears: while consent or the microphone is awaited, nothing
  // is recording yet and the start button is still visible.
  start_->setLoading(!p.startEnabled);
  controls_->setVisible(p.showControls);
  controls_->setPaused(p.paused);
  timer_->setState(recorder ? recorder->elapsedSeconds() : 0, p.paused);
  waveform_->setPaused(p.paused);
  status_->setText(p.status);
}

void RecordScreen::applyTheme() {
  const Theme& theme = ThemeController::current();
  status_->setFont(theme.text.bodyLarge.font());
  QPalette p = status_->palette();
  p.setColor(QPalette::WindowText, theme.colors.text);
  status_->setPalette(p);
  // The background colour is read from the theme at paint time, so a repaint is enough to change
  // it.
  update();
}

void RecordScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ThemeController::current().colors.windowBackground);
}

}  // namespace app

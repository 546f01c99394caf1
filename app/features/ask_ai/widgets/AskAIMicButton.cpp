/*
 * Runs one dictation at a time as a small state machine: idle, starting, listening, stopping, at
 * times processing, then idle again. A tap launches the start() or stop() coroutine, while the
 * text comes separately, through the holder's changed signal and onDictationChanged(). Every state
 * change passes through enter(), which updates the spinner and tells the owner; updateState() adds
 * the watchdog. The signal is connected only from start() until the dictation ends.
 */
#include "features/ask_ai/widgets/AskAIMicButton.h"

#include "widgets/detail_kit/HapticFeedback.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/Glyph.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QPainter>

namespace app {
namespace {

constexpr int kGlyphSize = 18;
constexpr int kStopGlyphSize = 12;
constexpr int kSpinnerDiameter = 16;
constexpr qreal kSpinnerStroke = 2;

const Logger& logger() {
  static const Logger log(QStringLiteral("AskAIMicButton"));
  return log;
}

}  // namespace

AskAIMicButton::AskAIMicButton(DictationProvider& dictation, std::function<void(const QString&)> onTranscript,
                               std::function<void(DictationState)> onState, QWidget* parent)
    : QAbstractButton(parent),
      dictation_(dictation),
      onTranscript_(std::move(onTranscript)),
      onState_(std::move(onState)) {
  setObjectName(QStringLiteral("askAiMic"));
  setFixedSize(kSize, kSize);
  setCursor(Qt::PointingHandCursor);
  spinner_ = new ProgressRing(kSpinnerDiameter, kSpinnerStroke, this);
  spinner_->move((kSize - kSpinnerDiameter) / 2, (kSize - kSpinnerDiameter) / 2);
  spinner_->hide();
  connect(this, &QAbstractButton::clicked, this, [this] { tap(); });
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] {
    spinner_->setColor(ThemeController::current().colors.icon);
    update();
  });
}

// The timer and the signal are dropped here; a coroutine still waiting notices the loss through
// its QPointer.
AskAIMicButton::~AskAIMicButton() {
  watchdog_.cancel();
  unsubscribe();
}

// The coroutine runs on after the local task object goes out of scope. Both coroutines change the
// state before their first wait, so a quick second tap finds neither idle nor listening and does
// nothing.
void AskAIMicButton::tap() {
  if (state_ == DictationState::idle) {
    auto starting = start();
  } else if (state_ == DictationState::listening) {
    auto stopping = stop();
  }
}

// The button can be destroyed during any wait, so self is tested after each co_await before a
// member is touched.
QCoro::Task<> AskAIMicButton::start() {
  QPointer<AskAIMicButton> self(this);
  enter(DictationState::starting);
  HapticFeedback::lightImpact();
  DictationProvider& dictation = dictation_;
  auto checking = dictation.checkMicrophonePermission();
  bool granted = co_await checking;
  if (!self) co_return;
  // The user is asked only when the check finds no permission; a refusal leads back to idle before
  // anything is subscribed.
  if (!granted) {
    auto requesting = dictation.requestMicrophonePermission();
    granted = co_await requesting;
    if (!self) co_return;
  }
  if (!granted) {
    updateState(DictationState::idle);
    co_return;
  }
  // Connected before the capture is requested. Until the state becomes listening,
  // onDictationChanged() hands over no text.
  subscribe();
  try {
    auto listening = dictation.startListening();
    co_await listening;
    if (!self) co_return;
    // The holder reports a failed start as an error, not a raise: without a
    // capture running there is nothing to stop, and no text to wait for.
    if (!dictation.isListening()) {
      unsubscribe();
      updateState(DictationState::idle);
      co_return;
    }
    HapticFeedback::mediumImpact();
    updateState(DictationState::listening);
  } catch (...) {
    // This test is needed here too, because the wait may end in an exception after the button is
    // gone.
    if (!self) co_return;
    updateState(DictationState::idle);
    unsubscribe();
  }
}

// The subscription stays in place on success, since the transcript arrives through it, before or
// after the request returns.
QCoro::Task<> AskAIMicButton::stop() {
  QPointer<AskAIMicButton> self(this);
  enter(DictationState::stopping);
  HapticFeedback::lightImpact();
  try {
    auto stopping = dictation_.stopListening();
    co_await stopping;
    if (!self) co_return;
    // The text usually arrives before the request returns and has taken the
    // button to idle already; "processing" is only for a text still to come.
    if (state_ == DictationState::stopping) updateState(DictationState::processing);
  } catch (...) {
    if (!self) co_return;
    updateState(DictationState::idle);
    unsubscribe();
  }
}

// The owner is told last, when state_ and the spinner already show the new state. The spinner
// turns in starting, stopping and processing.
void AskAIMicButton::enter(DictationState state) {
  state_ = state;
  spinner_->setColor(ThemeController::current().colors.icon);
  spinner_->setVisible(state != DictationState::idle && state != DictationState::listening);
  update();
  if (onState_) onState_(state);
}

// Cancelling first means a timer armed for an earlier processing state cannot reset a later one.
// Only processing arms a new timer.
void AskAIMicButton::updateState(DictationState state) {
  watchdog_.cancel();
  enter(state);
  if (state != DictationState::processing) return;
  QPointer<AskAIMicButton> self(this);
  watchdog_ = Clock::current().singleShot(kProcessingTimeout, [self] {
    if (!self || self->state_ != DictationState::processing) return;
    logger().fine(QStringLiteral("AskAIMicButton: Processing timeout - resetting to idle"));
    self->forceResetToIdle();
  });
}

// With the subscription gone, a transcript that comes after the timeout is not handed over.
void AskAIMicButton::forceResetToIdle() {
  watchdog_.cancel();
  unsubscribe();
  enter(DictationState::idle);
}

void AskAIMicButton::subscribe() {
  // Dropping the old connection first keeps a single one; two would run onDictationChanged() twice
  // for one signal.
  unsubscribe();
  subscription_ = connect(&dictation_, &DictationProvider::changed, this, [this] { onDictationChanged(); });
}

void AskAIMicButton::unsubscribe() {
  if (subscription_) disconnect(subscription_);
  // Clears the handle that isSubscribed() reads.
  subscription_ = {};
}

// Acts once the holder is neither listening nor processing. That also covers a capture that ends
// without a tap: from listening, the text is handed over in the same way.
void AskAIMicButton::onDictationChanged() {
  if (dictation_.isListening() || dictation_.isProcessing()) return;
  // A notice while the capture starts (an error, the permission) carries no
  // text of this dictation: handing over the last one would send an old question.
  if (state_ == DictationState::starting) return;
  QString text = dictation_.transcript();
  if (text.isEmpty()) text = dictation_.lastDictation();
  unsubscribe();
  if (text.isEmpty()) {
    updateState(DictationState::idle);
    return;
  }
  HapticFeedback::mediumImpact();
  // Idle is reported before the text is handed over, so the owner has left its dictating look when
  // the transcript arrives. An empty result ends in idle with no callback.
  updateState(DictationState::idle);
  if (onTranscript_) onTranscript_(text);
}

// The remaining states paint nothing here, as the child spinner draws itself.
void AskAIMicButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Theme& theme = ThemeController::current();
  if (state_ == DictationState::idle) {
    paintGlyph(p, Glyph::mic, QRectF(rect()), kGlyphSize, theme.colors.icon);
  } else if (state_ == DictationState::listening) {
    p.setPen(Qt::NoPen);
    p.setBrush(theme.colors.recordRed);
    p.drawEllipse(QRectF(rect()));
    paintGlyph(p, Glyph::stop, QRectF(rect()), kStopGlyphSize, theme.colors.onPrimary);
  }
}

}  // namespace app

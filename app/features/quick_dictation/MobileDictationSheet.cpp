/*
 * Runs one dictation after another in a sheet: it starts by itself shortly after being shown,
 * shows the live text, and on stop waits for the processed text, puts it into an editor and copies
 * it. The state is a handful of flags and three texts: shown_, kept_ through processing, and
 * saved_ as the base for changes. After a change the code calls refresh(), which passes flags()
 * through plan() and sets the widgets from the answer. The longer steps are coroutines; they set
 * their flags before the first wait and check after it that the sheet still exists. The source's
 * change signal is connected while a dictation runs and released before its result is final.
 */
#include "features/quick_dictation/MobileDictationSheet.h"

#include "features/quick_dictation/QuickDictationSource.h"
#include "features/voice_recorder/RecordingTimer.h"
#include "theme.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/AppCupertinoSheet.h"
#include "widgets/ClipboardUtils.h"
#include "widgets/DialogRoute.h"
#include "widgets/Glyph.h"
#include "widgets/ProgressRing.h"
#include "widgets/RecordingControls.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

namespace app {
namespace {

using Metrics = Theme::Sheet;

const Logger& logger() {
  static const Logger instance(QStringLiteral("MobileDictationSheet"));
  return instance;
}

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

// A round 40-point action with a glyph and, for a moment, a small caption.
class SheetAction : public QAbstractButton {
 public:
  explicit SheetAction(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // Room for the caption is reserved even when there is none, so the row does not change height
    // when "Saved" or "Copied" appears.
    setFixedSize(Metrics::actionButton, Metrics::actionButton + Metrics::markSize + 4);
  }
  void setLook(Glyph glyph, const QColor& tint, const QString& caption = {}) {
    glyph_ = glyph;
    tint_ = tint;
    setText(caption);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(0, 0, Metrics::actionButton, Metrics::actionButton);
    p.setPen(Qt::NoPen);
    p.setBrush(ThemeController::current().colors.recordingNeutralDisc);
    p.drawEllipse(disc);
    paintGlyph(p, glyph_, disc, Metrics::actionGlyph, tint_);
    if (text().isEmpty()) return;
    p.setPen(tint_);
    p.setFont(Theme::font(Metrics::markSize, QFont::DemiBold));
    p.drawText(QRectF(0, Metrics::actionButton, width(), height() - Metrics::actionButton), Qt::AlignCenter, text());
  }

 private:
  Glyph glyph_ = Glyph::copy;
  QColor tint_;
};

// The "New Dictation" pill.
class NewDictationPill : public QAbstractButton {
 public:
  explicit NewDictationPill(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setText(QStringLiteral("New Dictation"));
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(Theme::font(Metrics::pillTextSize, QFont::DemiBold));
    // Has to add up to what paintEvent() uses: padding, glyph, a gap of 8, text in the same font,
    // padding. A change in one place alone would cut the text or leave the pill lopsided.
    return QSize(2 * Metrics::pillPaddingX + Metrics::pillGlyph + 8 + metrics.horizontalAdvance(text()),
                 Metrics::pillHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme::Colors& c = ThemeController::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c.primary);
    p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    const QRectF glyph(Metrics::pillPaddingX, (height() - Metrics::pillGlyph) / 2.0, Metrics::pillGlyph,
                       Metrics::pillGlyph);
    paintGlyph(p, Glyph::mic, glyph, Metrics::pillGlyph, c.onPrimary);
    p.setPen(c.onPrimary);
    p.setFont(Theme::font(Metrics::pillTextSize, QFont::DemiBold));
    p.drawText(rect().adjusted(Metrics::pillPaddingX + Metrics::pillGlyph + 8, 0, -Metrics::pillPaddingX, 0),
               Qt::AlignVCenter | Qt::AlignLeft, text());
  }
};

QTextEdit* textArea(const QString& objectName, bool editable, QWidget* parent) {
  auto* area = new QTextEdit(parent);
  area->setObjectName(objectName);
  area->setFrameShape(QFrame::NoFrame);
  area->setAcceptRichText(false);
  area->setReadOnly(!editable);
  // Must follow setReadOnly(), which sets the interaction flags itself and would overwrite these.
  if (!editable) area->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->viewport()->setAutoFillBackground(false);
  area->setMinimumHeight(Metrics::textAreaMinHeight);
  return area;
}

}  // namespace

// Depends on the flags alone and touches no widget. The middle of the sheet and the row of
// controls are chosen separately. Example: listening with no words yet gives the clock, the
// listening hint and the recording controls; the first word replaces the hint with the live text
// and leaves the rest.
MobileDictationSheet::Plan MobileDictationSheet::plan(const Flags& f) {
  Plan p;
  p.spinner = f.initialising;
  p.clock = !f.initialising && f.listening;
  p.liveText = f.listening && !f.initialising && !f.shownEmpty;
  // Processing goes first and looks at the kept text, not the shown one. With nothing kept the
  // empty area takes the place of the text.
  if (f.processing) {
    p.result = f.keptEmpty ? Result::emptyArea : Result::processingText;
  } else if (!f.initialising && !f.listening && f.shownEmpty) {
    p.result = Result::noSpeech;
  } else if (f.listening && !f.initialising && f.shownEmpty) {
    p.result = Result::listeningHint;
  } else if (!f.listening && !f.shownEmpty) {
    p.result = Result::editor;
  }
  if (f.initialising) {
    p.controls = Controls::none;
  } else if (f.processing) {
    p.controls = Controls::transcribing;
  } else if (f.listening) {
    p.controls = Controls::recording;
  } else {
    p.controls = Controls::actions;
    // The saved mark is tested as well because a successful save ends hasChanges; without it the
    // "Saved" mark would give way to the copy action at once.
    if (f.hasChanges || f.saved) {
      p.action = f.saving ? Action::saving : f.saved ? Action::saved : Action::save;
    } else if (!f.shownEmpty) {
      // Copy is offered just when there is text and nothing to save. With no text either, the
      // action stays none and an empty space fills the slot.
      p.action = f.copied ? Action::copied : Action::copy;
    }
  }
  return p;
}

// Creates each widget of the sheet up front, hidden or not; from then on refresh() just switches
// their visibility and contents. The stretches before and after the content keep it vertically
// centred.
MobileDictationSheet::MobileDictationSheet(Services services, QWidget* parent)
    : SheetCard(QString::fromLatin1(kTitle), QStringLiteral("mobileDictationSheet"), parent),
      services_(std::move(services)),
      source_(services_.dictation),
      pulse_(Metrics::recorderPulseMs, 1.0, Metrics::dictationPulseTo),
      scroll_(Metrics::scrollMs) {
  // Tests may pass their own clipboard function; without one the application's is used, so
  // copyText() can call it without a check.
  if (!services_.copyToClipboard) services_.copyToClipboard = [](QString text) { return ClipboardUtils::copyToClipboard(text); };
  QVBoxLayout* body = bodyLayout();
  body->addStretch(1);
  spinner_ = addSpinner(QStringLiteral("dictationSheetSpinner"));
  timer_ = new RecordingTimer(this);
  body->addWidget(timer_);
  liveText_ = textArea(QStringLiteral("dictationLiveText"), false, this);
  body->addSpacing(Metrics::smallGap);
  body->addWidget(liveText_, 1);
  body->addSpacing(Metrics::gap);
  processingText_ = textArea(QStringLiteral("dictationProcessingText"), false, this);
  body->addWidget(processingText_, 1);
  emptyArea_ = new QWidget(this);
  emptyArea_->setObjectName(QStringLiteral("dictationEmptyArea"));
  body->addWidget(emptyArea_);
  hint_ = new QLabel(this);
  hint_->setObjectName(QStringLiteral("dictationHint"));
  hint_->setAlignment(Qt::AlignCenter);
  body->addWidget(hint_);
  editor_ = textArea(QStringLiteral("dictationEditor"), true, this);
  body->addWidget(editor_, 1);
  body->addSpacing(Metrics::gap);

  transcribing_ = addStatus(QStringLiteral("Transcribing..."), QStringLiteral("dictationTranscribing"));

  controls_ = new RecordingControls({QStringLiteral("Cancel Dictation?"),
                                     QStringLiteral("Are you sure you want to cancel this dictation? Your "
                                                    "transcription will be discarded."),
                                     QStringLiteral("Keep Dictating"), QStringLiteral("Cancel Dictation")},
                                    this);
  body->addWidget(controls_);

  actions_ = new QWidget(this);
  actions_->setObjectName(QStringLiteral("dictationActions"));
  auto* actions = new QHBoxLayout(actions_);
  actions->setContentsMargins(0, Metrics::smallGap, 0, 0);
  // refresh() casts the history, save and copy buttons back to SheetAction, so they have to be
  // created as that class.
  auto* history = new SheetAction(actions_);
  history_ = history;
  history_->setObjectName(QStringLiteral("dictationHistoryButton"));
  newDictation_ = new NewDictationPill(actions_);
  newDictation_->setObjectName(QStringLiteral("dictationNewButton"));
  save_ = new SheetAction(actions_);
  save_->setObjectName(QStringLiteral("dictationSaveButton"));
  savingRing_ = new ProgressRing(Metrics::actionButton, 2, actions_);
  savingRing_->setObjectName(QStringLiteral("dictationSaving"));
  copy_ = new SheetAction(actions_);
  copy_->setObjectName(QStringLiteral("dictationCopyButton"));
  actionSpace_ = new QWidget(actions_);
  actionSpace_->setFixedSize(Metrics::actionButton, Metrics::actionButton);
  // Three evenly spaced slots; the third holds whichever of save, copy or the space shows.
  actions->addStretch(1);
  actions->addWidget(history_, 0, Qt::AlignTop);
  actions->addStretch(1);
  actions->addWidget(newDictation_, 0, Qt::AlignTop);
  actions->addStretch(1);
  for (QWidget* slot : std::initializer_list<QWidget*>{save_, savingRing_, copy_, actionSpace_}) {
    actions->addWidget(slot, 0, Qt::AlignTop);
  }
  actions->addStretch(1);
  body->addWidget(actions_);
  body->addStretch(1);

  QPointer<MobileDictationSheet> self(this);
  controls_->setOnPauseResume([self] {
    if (self) self->togglePause();
  });
  controls_->setOnStop([self] {
    if (self) self->stopListening();
  });
  controls_->setOnCancel([self] {
    if (self) self->cancelListening();
  });
  connect(history_, &QAbstractButton::clicked, this, [self] {
    if (self && self->services_.openHistory) self->services_.openHistory(self->window());
  });
  connect(newDictation_, &QAbstractButton::clicked, this, [self] {
    if (self) self->startNewRecording();
  });
  connect(save_, &QAbstractButton::clicked, this, [self] {
    if (self) self->saveChanges();
  });
  connect(copy_, &QAbstractButton::clicked, this, [self] {
    if (self) self->copy();
  });
  connect(editor_, &QTextEdit::textChanged, this, [self] {
    // The signal also fires when code fills or clears the editor. settingEditor_ marks those
    // cases, so that just the user's typing is taken over into shown_.
    if (!self || self->settingEditor_) return;
    self->shown_ = self->editor_->toPlainText();
    self->refresh();
  });
  pulse_.setOnTick([self] {
    if (self) self->controls_->setPulse(self->pulse_.value());
  });
  scroll_.setOnTick([self] {
    if (!self) return;
    const qreal t = AnimationController::transform(AnimationController::Curve::easeOut, self->scroll_.value());
    self->liveText_->verticalScrollBar()->setValue(
        qRound(self->scrollFrom_ + (self->scrollTo_ - self->scrollFrom_) * t));
  });
  connect(&ThemeController::instance(), &ThemeController::changed, this, &MobileDictationSheet::applyTheme);
  applyTheme();
  refresh();
}

MobileDictationSheet::~MobileDictationSheet() {
  // The dictation itself goes on: it belongs to the source.
  removeListener();
  startTimer_.cancel();
  copyFeedback_.cancel();
  // The callbacks are emptied before the animations are stopped, so that a last tick can't reach
  // widgets of a sheet being destroyed.
  pulse_.setOnTick({});
  pulse_.stopAndReset();
  scroll_.setOnTick({});
  scroll_.stop();
}

QCoro::Task<QVariant> MobileDictationSheet::show(QWidget* context, Services services) {
  return showAppCupertinoSheet(context, [services = std::move(services)](QWidget*) {
    return new MobileDictationSheet(services);
  });
}

// saved_ is empty until a dictation has a result and again after a new one starts, so nothing
// counts as a change in between. Typing the old text back makes the sheet unchanged again.
bool MobileDictationSheet::hasChanges() const { return !saved_.isEmpty() && editor_->toPlainText() != saved_; }

MobileDictationSheet::Flags MobileDictationSheet::flags() const {
  Flags f;
  f.initialising = initialising_;
  f.listening = listening_;
  f.processing = processing_;
  f.shownEmpty = shown_.isEmpty();
  f.keptEmpty = kept_.isEmpty();
  f.hasChanges = hasChanges();
  f.saving = saving_;
  f.saved = savedMark_;
  f.copied = copied_;
  return f;
}

void MobileDictationSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget can be shown more than once; the dictation must start by itself just the first time.
  if (firstFrameScheduled_) return;
  firstFrameScheduled_ = true;
  QPointer<MobileDictationSheet> self(this);
  // Queued, so the start delay begins after the current event has been handled. The timer is kept
  // in a member because the destructor cancels it.
  QMetaObject::invokeMethod(this, [self] {
    if (!self) return;
    self->startTimer_ = Clock::current().singleShot(std::chrono::milliseconds(Metrics::startDelayMs), [self] {
      if (!self || !self->mounted()) return;
      self->addListener();
      self->startListening();
    });
  }, Qt::QueuedConnection);
}

// May be called repeatedly: an existing connection is kept, since a second one would handle each
// change twice.
void MobileDictationSheet::addListener() {
  if (listener_ || !source_) return;
  listener_ = connect(source_, &QuickDictationSource::changed, this, &MobileDictationSheet::onTranscriptionUpdate);
}

void MobileDictationSheet::removeListener() {
  if (listener_) disconnect(listener_);
  // Emptied so that addListener() can connect again for the next dictation.
  listener_ = {};
}

// Takes the source's text by phase. While listening, shown_ follows the source even when it is
// empty; while processing, just a new, non-empty text is accepted. In other phases nothing but the
// refresh runs.
void MobileDictationSheet::onTranscriptionUpdate() {
  if (!source_ || !mounted()) return;
  if (listening_ && !processing_) {
    shown_ = source_->isStreaming() ? source_->streamingTranscript() : source_->transcript();
    logger().fine(QStringLiteral("Transcription updated (listening): \"%1\" (%2)").arg(shown_).arg(shown_.size()));
    refresh();
    // After the next layout pass, when the live text is on screen.
    QPointer<MobileDictationSheet> self(this);
    QMetaObject::invokeMethod(this, [self] {
      if (self && !self->liveText_->isHidden()) self->scrollLiveTextToEnd();
    }, Qt::QueuedConnection);
    return;
  }
  if (processing_) {
    const QString text = source_->transcript();
    // An empty transcript must not wipe what was heard. A real one goes into kept_ too, because
    // that is what the processing view shows and what stopListening() falls back on.
    if (!text.isEmpty() && text != shown_) {
      shown_ = text;
      kept_ = text;
      logger().fine(QStringLiteral("Processed text received: %1 (%2)").arg(text).arg(text.size()));
    }
  }
  refresh();
}

void MobileDictationSheet::scrollLiveTextToEnd() {
  QScrollBar* bar = liveText_->verticalScrollBar();
  // Starts from the present position, so text arriving in mid-scroll carries on from there instead
  // of jumping back.
  scrollFrom_ = bar->value();
  scrollTo_ = bar->maximum();
  if (scrollFrom_ == scrollTo_) return;
  scroll_.setValue(0);
  scroll_.forward();
}

// listening_ is set before the source is activated: the sheet changes at once and a second call
// ends at the first check. The pulse waits until activation has succeeded.
QCoro::Task<> MobileDictationSheet::startListening() {
  if (listening_ || !mounted() || !source_) co_return;
  QPointer<MobileDictationSheet> self(this);
  // The sheet and the source can each go away during a wait, so both are held as QPointers that
  // turn null.
  QPointer<QuickDictationSource> source = source_;
  listening_ = true;
  initialising_ = false;
  shown_.clear();
  refresh();
  try {
    auto activateDictationModeCall = source->activateDictationMode();
    co_await activateDictationModeCall;
    if (self && self->mounted()) pulse_.repeatBackAndForth();
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Error starting dictation: ") + what(e));
    if (!self || !self->mounted()) co_return;
    // Back to the idle state: with no text the plan then shows "No speech detected" and the New
    // Dictation pill, from which the user can try again.
    listening_ = false;
    initialising_ = false;
    refresh();
    toastError(QStringLiteral("Failed to start listening"));
  }
}

// Goes from listening through processing to the editor. The source is told to stop, then a fixed
// wait gives the processed text time to arrive, and the listener stays connected through both.
QCoro::Task<> MobileDictationSheet::stopListening() {
  if (!listening_ || !source_) co_return;
  QPointer<MobileDictationSheet> self(this);
  QPointer<QuickDictationSource> source = source_;
  // Saved before anything else, as the fallback if the processing yields no text.
  kept_ = shown_;
  listening_ = false;
  processing_ = true;
  pulse_.stopAndReset();
  refresh();
  try {
    if (source->isStreaming()) {
      auto stopStreamingListeningCall = source->stopStreamingListening();
      co_await stopStreamingListeningCall;
    } else {
      auto stopListeningCall = source->stopListening();
      co_await stopListeningCall;
    }
    if (!self) co_return;
    // The processed text may still arrive; the listener takes it meanwhile.
    auto pause = Clock::current().sleep(std::chrono::milliseconds(Metrics::processedTextWaitMs));
    co_await pause;
    if (!self) co_return;
    // From here the result is settled; a late change of the source must not replace text the user
    // may already be editing.
    removeListener();
    const QString processed = source ? source->transcript() : QString();
    // With "hello" kept, a processed "Hello." wins, while an empty one leaves "hello".
    const QString result = processed.isEmpty() ? kept_ : processed;
    if (!mounted()) co_return;
    processing_ = false;
    // With all three equal, and the editor filled with the same text before the refresh, nothing
    // counts as changed and the plan offers copy rather than save.
    shown_ = kept_ = saved_ = result;
    settingEditor_ = true;
    editor_->setPlainText(result);
    settingEditor_ = false;
    refresh();
    // Stops before the copy, so that a dictation without speech does not replace the clipboard's
    // content.
    if (result.isEmpty()) co_return;
    auto copyTextCall = copyText(result);
    co_await copyTextCall;
    if (!self || !self->mounted()) co_return;
    copied_ = true;
    refresh();
    // Takes the "Copied" mark away again. The timer is held in a member, which lets the destructor
    // cancel it.
    copyFeedback_ = Clock::current().singleShot(std::chrono::milliseconds(Metrics::copyFeedbackMs), [self] {
      if (!self || !self->mounted()) return;
      self->copied_ = false;
      self->refresh();
    });
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Error stopping dictation: ") + what(e));
    if (!self || !self->mounted()) co_return;
    processing_ = false;
    refresh();
    toastError(QStringLiteral("Failed to stop listening"));
  }
}

// Clears flags and texts first, so the sheet leaves the recording view before the source has
// answered, then closes the sheet once the source has cancelled.
QCoro::Task<> MobileDictationSheet::cancelListening() {
  if (!listening_ || !source_) co_return;
  QPointer<MobileDictationSheet> self(this);
  QPointer<QuickDictationSource> source = source_;
  listening_ = false;
  processing_ = false;
  shown_.clear();
  kept_.clear();
  pulse_.stopAndReset();
  refresh();
  try {
    auto cancelDictationCall = source->cancelDictation();
    co_await cancelDictationCall;
    if (!self) co_return;
    removeListener();
    if (mounted()) DialogRoute::pop(this);
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Error canceling dictation: ") + what(e));
    if (!self || !self->mounted()) co_return;
    // The source could not cancel, so the sheet returns to listening. The cleared text comes back
    // with the source's next change.
    listening_ = true;
    pulse_.repeatBackAndForth();
    refresh();
  }
}

// The sheet keeps no paused flag of its own. It asks the source which way to go, and the refresh
// at the end reads the source again, so after a failure the controls still show the source's
// state.
QCoro::Task<> MobileDictationSheet::togglePause() {
  if (!source_) co_return;
  QPointer<MobileDictationSheet> self(this);
  QPointer<QuickDictationSource> source = source_;
  try {
    if (source->isPaused()) {
      auto resumeDictationCall = source->resumeDictation();
      co_await resumeDictationCall;
      if (self) pulse_.repeatBackAndForth();
    } else {
      auto pauseDictationCall = source->pauseDictation();
      co_await pauseDictationCall;
      if (self) pulse_.stopAndReset();
    }
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Error toggling pause: ") + what(e));
  }
  if (self) refresh();
}

// Resets the sheet for another dictation. Clearing listening_ matters, because startListening()
// returns at once while it is set; initialising_ shows the spinner during the delay.
QCoro::Task<> MobileDictationSheet::startNewRecording() {
  if (!mounted()) co_return;
  QPointer<MobileDictationSheet> self(this);
  shown_.clear();
  kept_.clear();
  // Without a saved text the cleared editor does not count as an unsaved change.
  saved_.clear();
  processing_ = false;
  listening_ = false;
  initialising_ = true;
  settingEditor_ = true;
  editor_->clear();
  settingEditor_ = false;
  refresh();
  auto pause = Clock::current().sleep(std::chrono::milliseconds(Metrics::newDictationDelayMs));
  co_await pause;
  if (!self || !self->mounted()) co_return;
  // stopListening() removed the listener, so it has to be connected again before the source
  // starts.
  addListener();
  auto startListeningCall = startListening();
  co_await startListeningCall;
}

QCoro::Task<> MobileDictationSheet::copy() {
  QPointer<MobileDictationSheet> self(this);
  copied_ = true;
  refresh();
  try {
    // Takes the text from the editor, so edits are copied whether or not they have been saved.
    auto copyTextCall = copyText(editor_->toPlainText());
    co_await copyTextCall;
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Error copying dictation: ") + what(e));
  }
  if (!self) co_return;
  auto pause = Clock::current().sleep(std::chrono::milliseconds(Metrics::markMs));
  co_await pause;
  if (!self || !self->mounted()) co_return;
  copied_ = false;
  refresh();
}

// Shared by the automatic copy after a dictation and the copy button. An exception passes through
// to the caller, whose catch logs it.
QCoro::Task<> MobileDictationSheet::copyText(QString text) {
  auto copying = services_.copyToClipboard(std::move(text));
  co_await copying;
}

// Stores the edited text under the id of the source's last dictation. Calls without a change, or
// during a running save, end at the first check.
QCoro::Task<> MobileDictationSheet::saveChanges() {
  if (!hasChanges() || saving_ || !source_) co_return;
  const std::optional<QString> id = source_->lastDictationId();
  if (!id || id->isEmpty()) {
    toastError(QStringLiteral("Cannot save: No dictation ID found"));
    co_return;
  }
  QPointer<MobileDictationSheet> self(this);
  saving_ = true;
  refresh();
  // Taken once before the wait. If "abc" is being stored while the user goes on to "abcd", saved_
  // becomes "abc" and the sheet still has a change to save.
  const QString text = editor_->toPlainText();
  try {
    // Thrown so that a missing history service takes the same path as a failed store: log, reset,
    // toast.
    if (!services_.updateDictationInHistory) throw std::runtime_error("no dictation history");
    auto storing = services_.updateDictationInHistory(*id, text);
    co_await storing;
    if (!self || !self->mounted()) co_return;
    saved_ = text;
    saving_ = false;
    // Holds the save slot for a moment after saved_ has caught up with the editor; clearing it
    // lets the copy action return.
    savedMark_ = true;
    refresh();
    auto pause = Clock::current().sleep(std::chrono::milliseconds(Metrics::markMs));
    co_await pause;
    if (!self || !self->mounted()) co_return;
    savedMark_ = false;
    refresh();
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Error saving dictation: ") + what(e));
    if (!self || !self->mounted()) co_return;
    saving_ = false;
    refresh();
    toastError(QStringLiteral("Failed to save changes"));
  }
}

void MobileDictationSheet::toastError(const QString& message) {
  showToast(window(), message, ToastOptions{.icon = Glyph::warning, .isError = true});
}

// Brings the widgets in line with the present flags and texts. It can be called at any time after
// construction of the widgets and as often as wanted, since it works from the state and not from
// what changed.
void MobileDictationSheet::refresh() {
  const Plan p = plan(flags());
  spinner_->setVisible(p.spinner);
  timer_->setVisible(p.clock);
  if (source_) timer_->setState(source_->recordingSeconds(), source_->isPaused());
  liveText_->setVisible(p.liveText);
  // Set just when it differs, because setPlainText() resets the cursor, the selection and the
  // scroll position.
  if (liveText_->toPlainText() != shown_ && p.liveText) liveText_->setPlainText(shown_);
  processingText_->setVisible(p.result == Result::processingText);
  if (p.result == Result::processingText && processingText_->toPlainText() != kept_) processingText_->setPlainText(kept_);
  emptyArea_->setVisible(p.result == Result::emptyArea);
  hint_->setVisible(p.result == Result::noSpeech || p.result == Result::listeningHint);
  if (p.result == Result::noSpeech) {
    hint_->setText(QStringLiteral("No speech detected"));
    hint_->setFont(Theme::font(Metrics::textSize));
  } else if (p.result == Result::listeningHint) {
    hint_->setText(QStringLiteral("Listening."));
    hint_->setFont(Theme::font(Metrics::listeningSize));
  }
  editor_->setVisible(p.result == Result::editor);
  transcribing_->setVisible(p.controls == Controls::transcribing);
  controls_->setVisible(p.controls == Controls::recording);
  controls_->setPaused(source_ && source_->isPaused());
  controls_->setPulse(pulse_.value());
  actions_->setVisible(p.controls == Controls::actions);
  // Without a history service there is nothing to open, so the button is hidden.
  history_->setVisible(bool(services_.openHistory));
  const Theme::Colors& c = ThemeController::current().colors;
  static_cast<SheetAction*>(history_)->setLook(Glyph::clock, c.sheetText);
  save_->setVisible(p.action == Action::save || p.action == Action::saved);
  static_cast<SheetAction*>(save_)->setLook(p.action == Action::saved ? Glyph::check : Glyph::download,
                                            p.action == Action::saved ? c.success : c.primary,
                                            p.action == Action::saved ? QStringLiteral("Saved") : QString());
  // The "Saved" mark uses the same button, disabled so that it can't be clicked.
  save_->setEnabled(p.action == Action::save);
  savingRing_->setVisible(p.action == Action::saving);
  copy_->setVisible(p.action == Action::copy || p.action == Action::copied);
  static_cast<SheetAction*>(copy_)->setLook(p.action == Action::copied ? Glyph::check : Glyph::copy,
                                            p.action == Action::copied ? c.success : c.sheetText,
                                            p.action == Action::copied ? QStringLiteral("Copied") : QString());
  // Keeps the third slot as wide as a button when there is no action, so the pill stays in the
  // middle.
  actionSpace_->setVisible(p.action == Action::none);
  capBody();
}

void MobileDictationSheet::applyTheme() {
  const Theme::Colors& c = ThemeController::current().colors;
  QPalette hint = hint_->palette();
  hint.setColor(QPalette::WindowText, c.sheetHint);
  hint_->setPalette(hint);
  // The live and the processing text are half-transparent; the editor is not.
  for (QTextEdit* area : {liveText_, processingText_, editor_}) {
    Theme::TextStyle style{Theme::fontFamilies(), Metrics::textSize, QFont::Normal, c.sheetText, 0,
                           area == liveText_ ? 1.4 : 1.5};
    area->setFont(style.font());
    QPalette p = area->palette();
    p.setColor(QPalette::Text, area == editor_ ? c.sheetText : Theme::faded(c.sheetText, Metrics::liveTextOpacity));
    // A transparent base lets the sheet's own background show behind the text.
    p.setColor(QPalette::Base, Qt::transparent);
    area->setPalette(p);
  }
  // The buttons get their tints in refresh(), so a theme change needs it as well as the palettes
  // above.
  refresh();
}

}  // namespace app

/*
 * Turns a typed or dictated question about the chosen recordings into a conversation shown in a
 * sheet. The owner supplies the selection through Inputs, and the bar only asks it for changes
 * through onRemove and onAdd. Handlers store new state in members and then call refresh(), which
 * derives the hint, the enabled state and the visible control from them through the static rule
 * functions. processQuestion() checks the input, prepares the provider, opens the sheet and then
 * awaits the answer. Coroutines here can outlive the widget, so they test a QPointer before
 * touching members after a suspension.
 */
#include "features/ask_ai/narrow/MultiAskAIInput.h"

#include "features/ask_ai/AskAIFileCache.h"
#include "features/ask_ai/AskAIMetrics.h"
#include "features/ask_ai/AskAIProvider.h"
#include "features/ask_ai/narrow/MultiAskAIExplanationContent.h"
#include "features/ask_ai/narrow/MultiTurnConversationSheet.h"
#include "features/ask_ai/widgets/AddFilesSheet.h"
#include "features/ask_ai/widgets/AskAIFieldBox.h"
#include "features/ask_ai/widgets/AskAIMicButton.h"
#include "features/ask_ai/widgets/AskAISendButton.h"
#include "features/ask_ai/widgets/FilesPopoverOverlay.h"
#include "features/ask_ai/widgets/SelectedFilesChip.h"
#include "features/library/LibraryProvider.h"
#include "features/settings/SettingsProvider.h"
#include "features/tags/UseTags.h"
#include "features/team/TeamProvider.h"
#include "theme.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/AppCupertinoSheet.h"
#include "widgets/IconButton.h"
#include "widgets/ProgressRing.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>
#include <QVBoxLayout>

#include <chrono>
#include <stdexcept>

namespace app {
namespace {

using Metrics = AskAIMetrics::AskAINarrow;
using std::chrono::milliseconds;

const Logger& log() {
  static const Logger logger(QStringLiteral("MultiAskAIInput"));
  return logger;
}

// At least one ASCII digit is needed, so empty text, a sign or a decimal point is refused.
bool allDigits(const QString& text) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  return digits.match(text).hasMatch();
}

// The canonical 8-4-4-4-12 form only, so text the model wrote never becomes a route.
bool isUuid(const QString& text) {
  // A braced UUID has 38 characters, so the length test drops a form that QUuid itself would
  // accept. Malformed text parses to the null UUID; the all-zero UUID counts as null too and is
  // refused.
  return text.size() == 36 && !QUuid::fromString(text).isNull();
}

}  // namespace

// A running dictation wins over everything else, so its progress shows even with files chosen.
// Only when it is in none of the listed states does the number of files decide.
QString MultiAskAIInput::hint(DictationState dictation, int count, bool isAskAIMode) {
  switch (dictation) {
    case DictationState::starting: return QStringLiteral("Starting...");
    case DictationState::listening: return QStringLiteral("Listening...");
    case DictationState::stopping:
    case DictationState::processing: return QStringLiteral("Processing...");
    default: break;
  }
  // Tested before the plural text: 10 files read "Maximum files selected", while 9 read "Ask a
  // question about 9 files...".
  if (atMaximum(count)) return QStringLiteral("Maximum files selected");
  if (count == 1) return QStringLiteral("Ask a question about 1 file...");
  if (count > 1) return QStringLiteral("Ask a question about %1 files...").arg(count);
  if (isAskAIMode) return QStringLiteral("Select files above or ask a question...");
  return QStringLiteral("Select files to ask about...");
}

// The order is the priority: the spinner hides send while an answer is awaited, and any text
// replaces the microphone. Without text and without a microphone the place stays empty.
MultiAskAIInput::RightControl MultiAskAIInput::rightControl(bool processing, bool hasText, bool hasMic) {
  if (processing) return RightControl::spinner;
  if (hasText) return RightControl::send;
  return hasMic ? RightControl::mic : RightControl::none;
}

std::optional<MultiAskAIInput::LinkTarget> MultiAskAIInput::readLink(const QString& target,
                                                                     const QStringList& selectedIds) {
  if (target.contains(u'@')) {
    const QString id = target.section(u'@', 0, 0);
    const QString seconds = target.section(u'@', 1, 1);
    // Nine digits reach at most 999999999, so toLongLong() below cannot overflow.
    if (!isUuid(id) || !allDigits(seconds) || seconds.size() > kMaxLinkSecondsDigits) return std::nullopt;
    return LinkTarget{id, seconds.toLongLong()};
  }
  // Bare seconds need a recording to refer to, so they give nothing when none is chosen. With a
  // and b chosen in that order, "75" becomes second 75 of a.
  if (!allDigits(target) || target.size() > kMaxLinkSecondsDigits || selectedIds.isEmpty()) return std::nullopt;
  return LinkTarget{selectedIds.first(), target.toLongLong()};
}

// The leading unit is not padded, the later ones are. 4005 seconds give h = 1, m = 405 / 60 = 6
// and s = 45, so "1:06:45"; 65 seconds have no hour and give "1:05".
QString MultiAskAIInput::formatTimestamp(qint64 seconds) {
  const qint64 h = seconds / 3600;
  const qint64 m = (seconds % 3600) / 60;
  const qint64 s = seconds % 60;
  if (h > 0) return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QChar(u'0')).arg(s, 2, 10, QChar(u'0'));
  return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QChar(u'0'));
}

// files_ takes its client from the member services_, not from the moved parameter. That holds
// because services_ is declared before files_ in the class; members are initialised in declaration
// order.
MultiAskAIInput::MultiAskAIInput(Inputs inputs, Services services, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), services_(std::move(services)), files_(&services_.api) {
  setObjectName(QStringLiteral("multiAskAIInput"));
  const Theme& theme = ThemeController::current();
  setPalette(ThemeController::instance().palette());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(Metrics::sideGap, Metrics::barGap, Metrics::sideGap, Metrics::bandGap);
  column->setSpacing(Metrics::barGap / 2);

  maximum_ = new QLabel(QStringLiteral("Maximum 10 files selected."), this);
  maximum_->setObjectName(QStringLiteral("multiAskMaximum"));
  QFont small = theme.text.bodySmall.font();
  small.setPixelSize(Metrics::noteSize);
  maximum_->setFont(small);
  QPalette faded = maximum_->palette();
  faded.setColor(QPalette::WindowText, Theme::faded(theme.colors.text, 0.5));
  maximum_->setPalette(faded);
  column->addWidget(maximum_);

  row_ = new QWidget(this);
  auto* row = new QHBoxLayout(row_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(Metrics::barGap);
  add_ = new IconButton(Glyph::plus, QStringLiteral("Add files"), [this] { showAddFilesSheet(); }, row_);
  add_->setObjectName(QStringLiteral("multiAskAddFiles"));
  add_->setFixedSize(Metrics::addButton, Metrics::addButton);
  row->addWidget(add_);
  auto* box = new AskAIFieldBox(&Metrics::fieldColor, Metrics::fieldRadius, row_);
  box->setObjectName(QStringLiteral("multiAskFieldBox"));
  auto* boxColumn = new QVBoxLayout(box);
  boxColumn->setContentsMargins(12, 6, 6, 6);
  // The callback is looked up in inputs_ at the moment of the click, so functions replaced by
  // setInputs() take effect without rebuilding the chips.
  chip_ = new SelectedFilesChip([this](const QString& id) { if (inputs_.onRemove) inputs_.onRemove(id); }, box);
  boxColumn->addWidget(chip_, 0, Qt::AlignLeft);
  auto* line = new QHBoxLayout();
  field_ = new QLineEdit(box);
  field_->setObjectName(QStringLiteral("multiAskField"));
  field_->setFrame(false);
  QPalette clear = field_->palette();
  clear.setColor(QPalette::Base, Qt::transparent);  // the box's own ground shows
  field_->setPalette(clear);
  // The filter is what lets a tap on the read-only field open the explanation; see eventFilter().
  field_->installEventFilter(this);
  line->addWidget(field_, 1);
  // Spinner, send button and microphone share this fixed square outside any layout, and refresh()
  // shows at most one of them. Swapping them therefore never changes the width of the field.
  right_ = new QWidget(box);
  right_->setFixedSize(kRightButton, kRightButton);
  spinner_ = new ProgressRing(16, 2, right_);
  spinner_->move((kRightButton - 16) / 2, (kRightButton - 16) / 2);
  send_ = new AskAISendButton([this] { processQuestion(); }, right_);
  // mic_ stays null without a dictation service; shownControl() reads that as having no
  // microphone, so later code must test the pointer.
  if (services_.dictation) {
    mic_ = new AskAIMicButton(
        *services_.dictation, [this](const QString& text) { handleTranscriptReady(text); },
        [this](DictationState state) { handleDictationStateChanged(state); }, right_);
  }
  line->addWidget(right_, 0, Qt::AlignBottom);
  boxColumn->addLayout(line);
  row->addWidget(box, 1);
  column->addWidget(row_);

  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("multiAskError"));
  QFont errorFont = theme.text.bodySmall.font();
  errorFont.setPixelSize(Metrics::errorSize);
  error_->setFont(errorFont);
  QPalette red = error_->palette();
  red.setColor(QPalette::WindowText, AskAIMetrics::AskAIPanel::errorColor(theme));
  error_->setPalette(red);
  error_->setWordWrap(true);
  column->addWidget(error_);

  sendAnimation_.setOnTick([this] { placeSendButton(); });
  rowOpacity_ = new QGraphicsOpacityEffect(row_);
  rowOpacity_->setOpacity(0);
  // The row takes ownership of the effect. Opacity starts at 0, so the row is invisible until the
  // fade timer below has fired.
  row_->setGraphicsEffect(rowOpacity_);
  fadeIn_.setOnTick([this] {
    if (rowOpacity_) rowOpacity_->setOpacity(AnimationController::transform(AnimationController::Curve::easeIn, fadeIn_.value()));
  });
  // Faded in, the row draws itself again: an effect left on would keep drawing a stale picture.
  fadeIn_.setOnFinished([this](AnimationController::Status) {
    // Removing the effect also deletes it, so the raw pointer has to be cleared with it; the tick
    // callback tests that pointer before using it.
    row_->setGraphicsEffect(nullptr);
    rowOpacity_ = nullptr;
  });
  connect(field_, &QLineEdit::textChanged, this, [this] { onTextChanged(); });
  connect(field_, &QLineEdit::returnPressed, this, [this] { submitFromKeyboard(); });
  connect(&services_.library, &LibraryProvider::changed, this, [this] { refresh(); });
  // These calls need every widget above to exist. The task from updateFileCache() is dropped on
  // purpose of no one awaiting it: a QCoro task starts at once and runs on without its holder.
  refresh();
  placeSendButton();
  updateFileCache();
  QPointer<MultiAskAIInput> self(this);
  // The zero delay moves the start of the fade to a later turn of the event loop, after
  // construction. The bar may be destroyed before then, hence the guard.
  fadeTimer_ = Clock::current().singleShot(milliseconds(0), [self] {
    if (self) self->fadeIn_.forward();
  });
}

MultiAskAIInput::~MultiAskAIInput() = default;

void MultiAskAIInput::setInputs(Inputs inputs) {
  // Compared before the move overwrites the old list. The order of the ids counts, so a mere
  // reordering is a new selection and clears the error as well.
  const bool newSelection = inputs.selectedIds != inputs_.selectedIds;
  inputs_ = std::move(inputs);
  if (newSelection) setError(QString());
  refresh();
  updateFileCache();
}

// Text of blanks only counts as no text, just as in the checks made on sending.
MultiAskAIInput::RightControl MultiAskAIInput::shownControl() const {
  return rightControl(processing_, !field_->text().trimmed().isEmpty(), mic_ != nullptr);
}

// The one place that maps state to widgets. It may be called at any time after construction and as
// often as needed, because it does not change the field's text and so cannot set off
// onTextChanged() again.
void MultiAskAIInput::refresh() {
  const int count = int(inputs_.selectedIds.size());
  const bool editable = fieldEditable(count, inputs_.isAskAIMode);
  maximum_->setVisible(atMaximum(count));
  // With chips above the field the add button sits at the bottom, beside the field.
  row_->layout()->setAlignment(add_, count > 0 ? Qt::AlignBottom : Qt::AlignVCenter);
  chip_->setValues(inputs_.selectedIds, cache_, false);
  chip_->setVisible(count > 0);
  field_->setPlaceholderText(hint(dictation_, count, inputs_.isAskAIMode));
  // Without a choice the field only explains; it takes no text.
  field_->setReadOnly(!editable);
  field_->setCursor(editable ? Qt::IBeamCursor : Qt::PointingHandCursor);
  // A field that only explains stays enabled whatever else goes on. The checks for processing,
  // limit and dictation apply to an editable field alone: with 3 files it is disabled during
  // dictation and enabled again at idle.
  field_->setEnabled(!editable || fieldEnabled(processing_, count, dictation_));
  const RightControl control = shownControl();
  spinner_->setVisible(control == RightControl::spinner);
  const bool canSend = sendEnabled(count, inputs_.isAskAIMode, processing_);
  send_->setEnabled(canSend);
  // A disabled send button is not drawn; its holder keeps the place.
  send_->setVisible(control == RightControl::send && canSend);
  if (mic_) mic_->setVisible(control == RightControl::mic);
  error_->setVisible(!errorText_.isEmpty());
  error_->setText(errorText_);
}

void MultiAskAIInput::onTextChanged() {
  if (field_->text().trimmed().isEmpty()) {
    sendAnimation_.reverse();
  } else {
    sendAnimation_.forward();
  }
  refresh();
}

void MultiAskAIInput::placeSendButton() {
  // The send button grows in with a small overshoot and shrinks away.
  const qreal scale = AnimationController::transform(AnimationController::Curve::easeOutBack, sendAnimation_.value());
  // The side is held between 1 and 28 pixels and centred in the holder. Scale 0 gives side 1 at
  // offset 13, scale 0.5 gives side 14 at offset 7, and a scale above 1 stays at 28.
  const int side = std::clamp(int(std::lround(kRightButton * scale)), 1, kRightButton);
  send_->setGeometry((kRightButton - side) / 2, (kRightButton - side) / 2, side, side);
}

// An empty text clears the error, and refresh() then hides the line.
void MultiAskAIInput::setError(const QString& text) {
  errorText_ = text;
  refresh();
}

// The selection is read at the moment of the release, so the same field explains or edits
// depending on the current inputs. Returning true keeps the release from the field itself.
bool MultiAskAIInput::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::MouseButtonRelease &&
      !fieldEditable(int(inputs_.selectedIds.size()), inputs_.isAskAIMode)) {
    explain();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void MultiAskAIInput::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (inputs_.isAskAIMode) field_->setFocus();
}

void MultiAskAIInput::explain() { showMultiAskAIExplanationSheet(this); }

// Return is dropped without a message when the text is blank, when nothing is chosen outside
// Ask-AI mode, or when the limit is reached.
void MultiAskAIInput::submitFromKeyboard() {
  const int count = int(inputs_.selectedIds.size());
  if (field_->text().trimmed().isEmpty() || !(count > 0 || inputs_.isAskAIMode) || atMaximum(count)) return;
  processQuestion();
}

// Failed checks leave the typed text in place and only set the error line. Past them, the steps
// run in a fixed order: pause, provider set-up, sheet, sending, saving. Errors thrown after the
// pause end in the one handler below, which resets processing_.
QCoro::Task<> MultiAskAIInput::processQuestion() {
  QPointer<MultiAskAIInput> self(this);
  const int count = int(inputs_.selectedIds.size());
  if (field_->text().trimmed().isEmpty()) {
    setError(QStringLiteral("Please enter a question"));
    co_return;
  }
  if (count == 0 && !inputs_.isAskAIMode) {
    setError(QStringLiteral("Please select at least one file"));
    co_return;
  }
  // A dictated question skips the disabled field, so the limit is checked here too.
  if (count > kMaxFiles) {
    setError(QStringLiteral("Maximum 10 files can be selected for Ask AI"));
    co_return;
  }
  // The text is copied before the field is cleared. Clearing starts the send button's reverse
  // animation, which lasts as long as the pause below, and a second Return during the pause finds
  // a blank field and does nothing.
  const QString text = field_->text();
  field_->clear();
  auto pause = Clock::current().sleep(milliseconds(kSendMs));
  co_await pause;  // the send button shrinks away first
  try {
    // Throwing here skips all member access: the handler logs and then leaves on its own check of
    // self.
    if (!self) throw std::runtime_error("the question bar was closed");
    processing_ = true;
    setError(QString());
    const QString teamId = services_.teams ? services_.teams->selectedTeamId() : QString();
    if (teamId.isEmpty()) throw std::runtime_error("Team ID is required");
    AskAIProvider& ai = services_.askAI;
    const QStringList ids = inputs_.selectedIds;
    // The old conversation goes first, then the new selection and known files are set, all before
    // the sheet is created, since its constructor reads the provider's conversation and selection.
    ai.clearAll();
    ai.setSelectedFiles(ids);
    QMap<QString, File> files;
    for (auto it = cache_.begin(); it != cache_.end(); ++it) files.insert(it.key(), it.value());
    ai.updateFileCache(files);
    MultiTurnConversationSheet::Services sheetServices{ai, services_.library, services_.teams, services_.dictation,
                                                       services_.api, {}};
    // The sheet opens a recording by id alone, so the wrapper adds second 0. It holds its own copy
    // of the function and does not depend on the bar.
    if (auto open = services_.openRecording) sheetServices.openRecording = [open](const QString& id) { open(id, 0); };
    // ids and sheetServices are captured by value because the builder and the sheet can outlast
    // this scope; a link tapped after the bar is gone does nothing.
    showAppCupertinoSheet(this, [self, ids, sheetServices](QWidget* context) -> QWidget* {
      return new MultiTurnConversationSheet(
          ids,
          [self](const QString& target) {
            if (self) self->handleTimestampLink(target);
          },
          sheetServices, context);
    });
    // Sent only after the sheet has been requested, so the answer can be followed there while this
    // coroutine waits for its end.
    auto sendMessageCall = ai.sendMessage(text, teamId);
    co_await sendMessageCall;
    if (!self) co_return;  // the provider stored the answer as well
    if (const auto answer = ai.lastOutput()) updateSavedResponse(*answer);  // never an answer that failed
    {
      processing_ = false;
      refresh();
    }
  } catch (const std::exception& e) {
    const QString why = QString::fromUtf8(e.what());
    log().severe(QStringLiteral("Error processing question: ") + why);
    if (!self) co_return;
    processing_ = false;
    // The choice depends on the wording of the exception thrown above: "Team ID is required"
    // contains "Team ID". Changing one text means changing the other.
    setError(why.contains(QStringLiteral("Team ID")) ? QStringLiteral("Team information required")
                                                      : QStringLiteral("An error occurred while processing your question"));
  }
}

// The answer is taken by value because the caller does not wait, and a reference could dangle
// after the suspension. After co_await only locals and the settings holder are used, not the bar,
// so no QPointer is needed.
QCoro::Task<> MultiAskAIInput::updateSavedResponse(QString answer) {
  SettingsProvider& settings = services_.settings;
  try {
    UseTags tags(services_.tags, settings);
    auto setTagCall = tags.setTag(AskAIProvider::lastOutputTag, answer);
    const bool stored = co_await setTagCall;
    // The local copy of the tags follows only a successful store. The user is tested again after
    // the wait, because it may have gone meanwhile.
    if (!stored || !settings.user()) co_return;
    QMap<QString, QString> map = settings.user()->tags;
    map.insert(AskAIProvider::lastOutputTag, answer);
    settings.updateUserTagsLocally(map);
  } catch (const std::exception& e) {
    log().warning(QStringLiteral("Error updating saved response: ") + QString::fromUtf8(e.what()));
  }
}

void MultiAskAIInput::handleTimestampLink(const QString& target) {
  // A quick filter for ordinary links, which end here unlogged; readLink() then applies the strict
  // rules.
  if (!target.contains(u'@') && !allDigits(target)) return;
  log().info(QStringLiteral("Handling timestamp link: ") + target);
  const std::optional<LinkTarget> link = readLink(target, inputs_.selectedIds);
  if (!link) return;
  showToast(this, QStringLiteral("Opening recording at ") + formatTimestamp(link->seconds), {});
  if (services_.openRecording) services_.openRecording(link->fileId, link->seconds);
}

void MultiAskAIInput::handleTranscriptReady(const QString& text) {
  field_->setText(text);
  QPointer<MultiAskAIInput> self(this);
  // Queued, so the question starts only after the dictation callback has returned. The text is
  // already in the field, where processQuestion() reads it.
  QMetaObject::invokeMethod(this, [self] { if (self) self->processQuestion(); }, Qt::QueuedConnection);
}

void MultiAskAIInput::handleDictationStateChanged(DictationState state) {
  dictation_ = state;
  refresh();
}

void MultiAskAIInput::showAddFilesSheet() {
  QPointer<MultiAskAIInput> self(this);
  AddFilesPicker::Args args;
  args.selectedIds = inputs_.selectedIds;
  args.onSelectionChanged = [self](const QStringList& ids) {
    if (self) self->applyPickerChoice(ids);
  };
  AddFilesPicker::Sources sources;
  sources.library = &services_.library;
  sources.teamId = services_.teams ? services_.teams->selectedTeamId() : QString();
  sources.api = &services_.api;
  AddFilesSheet::push(this, std::move(args), sources);
}

// Reports the difference between two selections instead of replacing one. With a and b selected
// and b and c chosen, it removes a and adds c, and leaves b alone. The selection is copied first,
// because the callbacks may lead to setInputs() while the loops run; removing first makes room
// before anything is added.
void MultiAskAIInput::applyPickerChoice(const QStringList& chosen) {
  const QStringList selected = inputs_.selectedIds;
  for (const QString& id : selected) {
    if (!chosen.contains(id) && inputs_.onRemove) inputs_.onRemove(id);
  }
  for (const QString& id : chosen) {
    if (!selected.contains(id) && inputs_.onAdd) inputs_.onAdd(id);
  }
}

// Library records go in first, so only ids the library lacks are fetched. With nothing missing
// there is no suspension, and the whole function finishes inside the caller. Otherwise the fetched
// records are merged in, replacing entries with the same id.
QCoro::Task<> MultiAskAIInput::updateFileCache() {
  QPointer<MultiAskAIInput> self(this);
  AskAIFileCache::addLibraryFiles(cache_, services_.library.files().data, false);
  const QStringList missing = AskAIFileCache::missing(cache_, inputs_.selectedIds);
  if (!missing.isEmpty()) {
    log().info(QStringLiteral("Fetching %1 missing selected file(s)").arg(missing.size()));
    auto fetchAllCall = AskAIFileCache::fetchAll(files_, missing, log());
    const QHash<QString, File> fetched = co_await fetchAllCall;
    if (!self) co_return;
    cache_.insert(fetched);
  }
  refresh();  // the chips name what the library already held as well
  log().info(QStringLiteral("Updated file cache, now contains %1 files").arg(cache_.size()));
}

}  // namespace app

/*
 * Draws the desktop Ask AI panel: a toolbar, the scrolling messages and a question box laid over
 * them. The provider holds the conversation and the library a fallback selection; a change in
 * either ends in redraw, and provider changes first go through updateStreamingAnswer or
 * rebuildMessages. Questions leave by processQuestion, whether from Return, the send button or a
 * transcript, and the answer comes back through the provider's changed signal. Records needed for
 * chips and sources are gathered in cache_, from the library first and by awaited fetches for the
 * rest, after which the messages are compared again.
 */
#include "features/ask_ai/DesktopAskAIPanel.h"

#include "features/ai_text/InlineSourcesDisplay.h"
#include "features/ai_text/ToolCallDisplay.h"
#include "features/ask_ai/AskAIFileCache.h"
#include "features/ask_ai/AskAIMetrics.h"
#include "features/ask_ai/AskAIProvider.h"
#include "features/ask_ai/DesktopAskAIHistoryModal.h"
#include "features/ask_ai/widgets/AddFilesSheet.h"
#include "features/ask_ai/widgets/AnswersScrollBar.h"
#include "features/ask_ai/widgets/AskAIFieldBox.h"
#include "features/ask_ai/widgets/AskAIMicButton.h"
#include "features/ask_ai/widgets/AskAISendButton.h"
#include "features/ask_ai/widgets/AskAIStopButton.h"
#include "features/ask_ai/widgets/DesktopAskAILinks.h"
#include "features/ask_ai/widgets/DesktopAssistantMessageBubble.h"
#include "features/ask_ai/widgets/DesktopInlineSourcesExpandedContent.h"
#include "features/ask_ai/widgets/FilesPopoverOverlay.h"
#include "features/ask_ai/widgets/MacOsAskAiToolbar.h"
#include "features/ask_ai/widgets/SelectedFilesChip.h"
#include "features/library/LibraryProvider.h"
#include "features/team/TeamProvider.h"
#include "utils/Logger.h"
#include "widgets/IconButton.h"
#include "widgets/ProgressRing.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QAbstractTextDocumentLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>
#include <utility>

namespace app {
namespace {

using Metrics = AskAIMetrics::AskAIPanel;

const Logger& log() {
  static const Logger logger(QStringLiteral("DesktopAskAIPanel"));
  return logger;
}

void errorToast(QWidget* context, const QString& text) {
  ToastOptions options;
  options.isError = true;
  showToast(context, text, options);
}

QLabel* redLine(QWidget* parent, const QString& name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);  // a service's text is never markup
  label->hide();
  return label;
}

}  // namespace

// The provider's selection wins whole, with no merging: with a in the provider and b and c in the
// library, the result is just a. The library's list counts while the provider has none, which lets
// files ticked in the library serve a first question.
QStringList DesktopAskAIPanel::chosenIds(const QStringList& providerIds, const QStringList& librarySelection) {
  return providerIds.isEmpty() ? librarySelection : providerIds;
}

QString DesktopAskAIPanel::title(int count) {
  if (count < 1) return QStringLiteral("Ask AI");
  return QStringLiteral("Ask AI (%1 %2)").arg(count).arg(count == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}

void DesktopAskAIPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Opening the panel is asking a question: typing goes to the question, not to the library's search
  // field that may hold the focus. On the next turn, once the panel is laid out and can take it.
  QMetaObject::invokeMethod(this, [input = QPointer<QTextEdit>(input_)] {
    if (input && input->isEnabled() && input->isVisible()) input->setFocus(Qt::OtherFocusReason);
  }, Qt::QueuedConnection);
}

QString DesktopAskAIPanel::inputHint(bool isAskAIMode, bool hasConversation) {
  if (hasConversation) return QStringLiteral("Ask a follow-up question...");
  return isAskAIMode ? QStringLiteral("Ask anything about your files...") : QStringLiteral("Select Files and Ask Anything");
}

bool DesktopAskAIPanel::inputEnabled(bool isAskAIMode, bool streaming, int chosen) {
  return !streaming && (isAskAIMode || (chosen >= 1 && chosen <= kMaxFiles));
}

// Builds the widgets first, then connects, then applies the theme, since apply writes to the red
// lines and the scroll bar and rebuilds the messages. redraw follows to make the toolbar and place
// the box. The body has no layout of its own: scroll area, ring and box overlap and get their
// places from placeInputBox.
DesktopAskAIPanel::DesktopAskAIPanel(bool isAskAIMode, Services services, QWidget* parent)
    : QWidget(parent), isAskAIMode_(isAskAIMode), services_(services), files_(&services.api) {
  setObjectName(QStringLiteral("desktopAskAIPanel"));
  setAutoFillBackground(true);
  links_ = std::make_unique<DesktopAskAILinks>(DesktopAskAILinks::Services{
      .panel = this,
      .library = &services_.library,
      .conversationFiles = [this] { return chosenIds(); },
      .browser = services_.browser,
  });

  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  body_ = new QWidget(this);
  column_->addWidget(body_, 1);

  scroll_ = new QScrollArea(body_);
  scroll_->setObjectName(QStringLiteral("askAiMessages"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* holder = new QWidget;
  auto* centre = new QHBoxLayout(holder);
  centre->setContentsMargins(Metrics::listSideGap, Metrics::listTopGap, Metrics::listSideGap, 0);
  list_ = new QWidget(holder);
  list_->setMaximumWidth(Metrics::conversationMaxWidth);
  listColumn_ = new QVBoxLayout(list_);
  listColumn_->setContentsMargins(0, 0, 0, 0);
  listColumn_->setSpacing(Metrics::messageGap);
  list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Laid out from the top: an answer that grows repaints what it adds, not
  // every message in sight.
  holder->setAttribute(Qt::WA_StaticContents);
  list_->setAttribute(Qt::WA_StaticContents);
  // The stretches of 1, 100 and 1 give the list nearly the whole width until its maximum is
  // reached; past that the two outer stretches share the rest, which centres the column.
  centre->addStretch(1);
  centre->addWidget(list_, 100);
  centre->addStretch(1);
  scroll_->setWidget(holder);
  scroll_->viewport()->installEventFilter(this);  // the scroll bar's coming and going moves the question box
  scroll_->hide();

  processing_ = new ProgressRing(Metrics::processingRing, 2, body_);
  processing_->setObjectName(QStringLiteral("askAiProcessing"));
  processing_->hide();

  box_ = new QWidget(body_);
  box_->setObjectName(QStringLiteral("askAiInputBox"));
  // On the panel's ground: the red lines above the box and its round corners stand over the answers too.
  box_->setAutoFillBackground(true);
  auto* boxColumn = new QVBoxLayout(box_);
  boxColumn->setContentsMargins(0, 0, 0, 0);
  error_ = redLine(box_, QStringLiteral("askAiError"));
  limit_ = redLine(box_, QStringLiteral("askAiLimit"));
  limit_->setText(limitText());
  boxColumn->addWidget(error_);
  boxColumn->addWidget(limit_);
  auto* frame = new AskAIFieldBox(&AskAIMetrics::AskAIPanel::boxColor, Metrics::boxRadius, box_);
  frame->setObjectName(QStringLiteral("askAiInputFrame"));
  auto* frameColumn = new QVBoxLayout(frame);
  frameColumn->setContentsMargins(Metrics::boxPadding, Metrics::boxPadding, Metrics::boxPadding, Metrics::boxPadding);
  input_ = new QTextEdit(frame);
  input_->setObjectName(QStringLiteral("askAiInput"));
  input_->setAcceptRichText(false);
  input_->setFrameShape(QFrame::NoFrame);
  input_->viewport()->setAutoFillBackground(false);  // the box's own ground shows
  input_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  input_->installEventFilter(this);
  frameColumn->addWidget(input_);
  auto* row = new QHBoxLayout();
  auto* add = new IconButton(Glyph::plus, QStringLiteral("Add files"), [this] { showAddFilesSheet(); }, frame);
  add->setObjectName(QStringLiteral("askAiAddFiles"));
  row->addWidget(add);
  chip_ = new SelectedFilesChip([this](const QString& id) { removeChip(id); }, frame);
  row->addWidget(chip_);
  row->addStretch();
  stop_ = new AskAIStopButton([this] { services_.askAI.cancelStreaming(); }, frame);
  send_ = new AskAISendButton([this] { processQuestion(); }, frame);
  row->addWidget(stop_);
  row->addWidget(send_);
  // Without a dictation service no mic button is made, and refreshInput then keeps the send button
  // in its place, disabled while there is no text.
  if (services_.dictation) {
    mic_ = new AskAIMicButton(
        *services_.dictation, [this](const QString& text) { handleTranscriptReady(text); },
        [this](DictationState state) { handleDictationStateChanged(state); }, frame);
    row->addWidget(mic_);
  }
  frameColumn->addLayout(row);
  boxColumn->addWidget(frame);

  // The animation's value runs through the curve to a fraction t between the stored ends: from 100
  // to 500, t = 0.5 puts the bar at 300.
  scrollAnimation_.setOnTick([this] {
    const qreal t = AnimationController::transform(scrollCurve_, scrollAnimation_.value());
    scroll_->verticalScrollBar()->setValue(int(scrollFrom_ + (scrollTo_ - scrollFrom_) * t));
  });

  connect(&services_.library, &LibraryProvider::changed, this, [this] { redraw(); });
  connect(&services_.askAI, &AskAIProvider::changed, this, [this] {
    if (!updateStreamingAnswer()) rebuildMessages();
    redraw();
  });
  connect(input_, &QTextEdit::textChanged, this, [this] { refreshInput(); });
  // Runs once here and again on each theme change. Raising themeCount_ before rebuildMessages
  // matters: shownFor copies the count into each wanted state, and keptMessage refuses a question
  // whose count is older.
  auto apply = [this] {
    const Theme& theme = ThemeController::current();
    QPalette p = ThemeController::instance().palette();
    p.setColor(QPalette::Window, theme.colors.windowBackground);
    setPalette(p);
    QPalette red = p;
    red.setColor(QPalette::WindowText, AskAIMetrics::AskAIPanel::errorColor(theme));
    error_->setPalette(red);
    limit_->setPalette(red);
    AnswersScrollBar::style(scroll_->verticalScrollBar(), theme);
    update();
    ++themeCount_;  // the questions' colours are set when they are made
    rebuildMessages();
  };
  connect(&ThemeController::instance(), &ThemeController::changed, this, apply);
  apply();
  redraw();
  updateFileCache();
  // The stored conversation comes back after the first frame.
  QPointer<DesktopAskAIPanel> self(this);
  cacheTimer_ = Clock::current().singleShot(std::chrono::milliseconds(0), [self] {
    if (self) self->services_.askAI.loadPersistedState();
  });
}

DesktopAskAIPanel::~DesktopAskAIPanel() = default;

QStringList DesktopAskAIPanel::chosenIds() const {
  return chosenIds(services_.askAI.selectedFileIds(), services_.library.selectedFileIds());
}

// The selection comes first in its own order, then the recordings the tools named that are not in
// it: a, b with b, c gives a, b, c.
QStringList DesktopAskAIPanel::sourceIds() const {
  QStringList out = services_.askAI.selectedFileIds();
  for (const QString& id : services_.askAI.sourceFileIds()) {
    if (!out.contains(id)) out << id;
  }
  return out;
}

// Takes the ids asked for and what came back. An id that did not arrive is marked, and one marked
// before that has now arrived loses its mark, so a passing failure does not stick.
void DesktopAskAIPanel::noteUnavailable(const QStringList& asked, const QHash<QString, File>& fetched) {
  for (const QString& id : asked) {
    if (fetched.contains(id)) unavailable_.remove(id);
    else unavailable_.insert(id);
  }
}

QString DesktopAskAIPanel::shownTitle() const { return toolbar_ ? toolbar_->title() : QString(); }

bool DesktopAskAIPanel::isEmptyState() const {
  return !services_.askAI.hasConversation() && !services_.askAI.isStreaming();
}

// Counts the lines as wrapped on screen, not just paragraphs: one paragraph wrapped to three lines
// plus a short one gives 4. A block not laid out yet counts as one. The clamp keeps an empty field
// one line high and stops growth at inputMaxLines, after which the field scrolls.
int DesktopAskAIPanel::inputLines() const {
  int lines = 0;
  for (QTextBlock b = input_->document()->begin(); b.isValid(); b = b.next()) {
    lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
  }
  return std::clamp(lines, 1, Metrics::inputMaxLines);
}

void DesktopAskAIPanel::redraw() {
  const QStringList chosen = chosenIds();
  QSet<QString> seen(chosen.begin(), chosen.end());
  for (const QString& id : services_.askAI.sourceFileIds()) seen.insert(id);
  // Compared as sets, so a new order of the same ids causes no fetch. The set is stored before
  // scheduling, which stops the next redraw from scheduling again for the same ids.
  if (seen != lastSeenIds_) {
    lastSeenIds_ = seen;
    scheduleFileCacheUpdate();
  }
  bool cacheGrew = false;
  for (const QString& id : chosen) {
    if (cache_.contains(id)) continue;
    for (const File& f : services_.library.files().data) {
      if (f.id == id) {
        cache_.insert(id, f);
        cacheGrew = true;
        break;
      }
    }
  }
  // The sources toggle is made with the records it names.
  if (cacheGrew) rebuildMessages();
  AskAIProvider& ai = services_.askAI;
  const QStringList& providerIds = ai.selectedFileIds();
  const int count = int(providerIds.isEmpty() ? services_.library.selectedFileIds().size() : providerIds.size());
  rebuildToolbar(ai.hasConversation(), ai.hasConversation() ? title(count) : QStringLiteral("Ask AI"));
  scroll_->setVisible(ai.hasConversation());
  processing_->setVisible(!ai.hasConversation() && ai.isStreaming());
  refreshInput();
  placeInputBox();
}

void DesktopAskAIPanel::scheduleFileCacheUpdate() {
  QPointer<DesktopAskAIPanel> self(this);
  cacheTimer_ = Clock::current().singleShot(std::chrono::milliseconds(0), [self] {
    if (self && self->isVisible()) self->updateFileCache();
  });
}

void DesktopAskAIPanel::rebuildToolbar(bool hasConversation, const QString& titleText) {
  if (toolbar_ && toolbarHasNewChat_ == hasConversation) {
    toolbar_->setTitle(titleText);
    return;
  }
  delete toolbar_;
  MacOsAskAiToolbar::Args args;
  args.onClose = [this] { close(); };
  args.onHistory = [this] { showHistoryModal(); };
  if (hasConversation) args.onNewChat = [this] { newChat(); };
  args.showNewChat = hasConversation;
  args.title = titleText;
  toolbar_ = new MacOsAskAiToolbar(std::move(args), this);
  toolbarHasNewChat_ = hasConversation;
  column_->insertWidget(0, toolbar_);
}

// Returns false when the change is more than growing text, and the caller then rebuilds. That
// covers the first text, when the thinking line must give way to a bubble, a changed number of
// messages, and the end of the answer, when the bubble has to be finished and may get sources.
bool DesktopAskAIPanel::updateStreamingAnswer() {
  const AskAIProvider& ai = services_.askAI;
  if (!streamingBubble_ || !ai.isStreaming() || ai.conversation().size() != builtCount_) return false;
  // last() needs a non-empty list: the streaming bubble was made for a message counted in
  // builtCount_, and the sizes were just found equal.
  const StreamingChatMessage& last = ai.conversation().last();
  if (last.role == QStringLiteral("user") || last.content.isEmpty()) return false;
  streamingBubble_->setContent(last.content);
  return true;
}

// Compares what each message should show with what its widget shows now, index by index, and
// replaces just the widgets that cannot be carried over. streamingBubble_ is cleared first and set
// again by keptMessage or buildMessage if the last answer is still growing, so it cannot point at
// a bubble of an earlier pass.
void DesktopAskAIPanel::rebuildMessages() {
  AskAIProvider& ai = services_.askAI;
  const int n = int(ai.conversation().size());
  streamingBubble_.clear();
  builtCount_ = n;
  // A message whose widget can show it as it is now keeps it: built again,
  // a long answer would be converted and laid out once more.
  QList<Built> next;
  next.reserve(n);
  QSet<QWidget*> kept;
  for (int i = 0; i < n; ++i) {
    Shown wanted = shownFor(i);
    QWidget* widget = i < built_.size() ? keptMessage(built_[i], wanted, i) : nullptr;
    if (!widget) widget = buildMessage(i, wanted);
    kept.insert(widget);
    next.push_back(Built{widget, std::move(wanted)});
  }
  for (const Built& old : std::as_const(built_)) {
    if (old.widget && !kept.contains(old.widget)) {
      old.widget->hide();  // not drawn again while it waits to be deleted
      old.widget->deleteLater();
    }
  }
  built_ = std::move(next);
  // The expected layout is n messages, the bottom space and the stretch, hence n + 2 items: three
  // messages make 5. If one widget is out of place, the items are taken out and added again;
  // deleting a layout item leaves its widget alive, so kept bubbles lose nothing. An unchanged
  // order skips this work.
  bool sameOrder = bottomSpace_ && listColumn_->count() == n + 2;
  for (int i = 0; sameOrder && i < n; ++i) sameOrder = listColumn_->itemAt(i)->widget() == built_[i].widget.data();
  if (!sameOrder) {
    while (QLayoutItem* item = listColumn_->takeAt(0)) delete item;
    for (const Built& message : std::as_const(built_)) listColumn_->addWidget(message.widget);
    if (!bottomSpace_) {
      bottomSpace_ = new QWidget(list_);
      bottomSpace_->setObjectName(QStringLiteral("askAiBottomSpace"));
    }
    listColumn_->addWidget(bottomSpace_);
    listColumn_->addStretch();
  }
  placeBottomSpace();
}

void DesktopAskAIPanel::placeBottomSpace() {
  // Room below the last message, so the last question can reach the top.
  if (!bottomSpace_) return;
  // Leaves bottomSpaceInset of the view for the last message, but keeps at least minBottomSpace,
  // and never more than the view itself. With a view of 600, an inset of 150 and a minimum of 200
  // the room would be 450; with a view of 180 it would be 180.
  const int area = scroll_->viewport()->height();
  const int room = std::min(area, std::max(Metrics::minBottomSpace, area - Metrics::bottomSpaceInset));
  bottomSpace_->setFixedHeight(room);
}

// Describes what a message should look like as plain values, so keptMessage can tell by comparison
// whether the old widget still fits. An answer's text is not copied here; keptMessage asks the
// bubble for it. A new input of buildMessage has to enter here too, or a stale widget may be kept.
DesktopAskAIPanel::Shown DesktopAskAIPanel::shownFor(int index) const {
  const AskAIProvider& ai = services_.askAI;
  const StreamingChatMessage& m = ai.conversation().at(index);
  const bool last = index == ai.conversation().size() - 1;
  const bool assistant = m.role != QStringLiteral("user");
  Shown shown;
  shown.theme = themeCount_;
  shown.answering = last && ai.isStreaming() && assistant;
  if (shown.answering && m.content.isEmpty()) {
    // The session id is joined to the label because buildMessage puts it in the widget's object
    // name; a new id therefore makes a new widget.
    shown.kind = Shown::Kind::thinking;
    shown.text = (ai.isAutoSearching() ? QStringLiteral("Searching your recordings...") : QStringLiteral("Thinking...")) +
                 u'\n' + ai.sessionId().value_or(QStringLiteral("new"));
    return shown;
  }
  if (!assistant) {
    shown.kind = Shown::Kind::question;
    shown.text = m.content;
    return shown;
  }
  shown.kind = Shown::Kind::answer;
  shown.cut = m.cut;
  // Each answer tells what went wrong with it when it is cut or empty.
  if (!shown.answering) shown.failure = m.failure.value_or(QString());
  // An answer that never came used no recordings.
  if (last && !shown.answering && !m.content.isEmpty()) {
    shown.sources = sourceIds();
    shown.withSources = !shown.sources.isEmpty();
  }
  if (shown.withSources) {
    shown.unavailable = unavailable_;
    for (const QString& id : std::as_const(shown.sources)) {
      if (const auto found = cache_.constFind(id); found != cache_.cend()) shown.cached.insert(id, *found);
    }
  }
  return shown;
}

// Returns the old widget brought up to date, or null when it must be built anew. Thinking lines
// and questions are not altered in place, so their text and theme must match. An answer's bubble
// is altered in steps: content or finish, then the failure, then the sources.
QWidget* DesktopAskAIPanel::keptMessage(const Built& built, const Shown& wanted, int index) {
  const Shown& had = built.shown;
  if (!built.widget || had.kind != wanted.kind) return nullptr;
  if (wanted.kind != Shown::Kind::answer) {
    return had.text == wanted.text && had.theme == wanted.theme ? built.widget.data() : nullptr;
  }
  auto* bubble = static_cast<DesktopAssistantMessageBubble*>(built.widget.data());
  const StreamingChatMessage& m = services_.askAI.conversation().at(index);
  // A finished answer's text never changes in place; one that did is built anew.
  if (!had.answering && bubble->copyText() != m.content) return nullptr;
  if (bubble->isCut() && !m.cut) return nullptr;
  // Three cases: still growing, take the text and register as the streaming bubble; just ended or
  // newly cut, finish it; already finished and unchanged, leave the text alone. finish gets null
  // widgets since the sources are set below.
  if (wanted.answering) {
    bubble->setContent(m.content);
    streamingBubble_ = bubble;
  } else if (had.answering || (m.cut && !bubble->isCut())) {
    bubble->finish(m.content, m.cut, nullptr, nullptr);
  }
  bubble->setFailure(wanted.failure);
  // The source widgets are made again when something they were built from differs, the theme
  // included. An answer that should no longer have sources gets two null pointers instead.
  if (had.withSources != wanted.withSources || had.sources != wanted.sources || had.unavailable != wanted.unavailable ||
      had.cached != wanted.cached || (wanted.withSources && had.theme != wanted.theme)) {
    const auto [addon, expanded] = wanted.withSources ? makeSources() : std::pair<QWidget*, QWidget*>{};
    bubble->setActions(addon, expanded);
  }
  return bubble;
}

QWidget* DesktopAskAIPanel::buildMessage(int index, const Shown& shown) {
  AskAIProvider& ai = services_.askAI;
  const StreamingChatMessage& m = ai.conversation().at(index);
  if (shown.kind == Shown::Kind::thinking) {
    auto* display = new ToolCallDisplay(
        ai.isAutoSearching() ? QStringLiteral("Searching your recordings...") : QStringLiteral("Thinking..."), list_);
    display->setObjectName(QStringLiteral("tool_call_display_") + ai.sessionId().value_or(QStringLiteral("new")));
    display->setContentsMargins(0, 0, 0, Metrics::toolCallGap);
    return display;
  }
  if (shown.kind == Shown::Kind::question) {
    auto* wrap = new QWidget(list_);
    auto* row = new QHBoxLayout(wrap);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    auto* text = new QLabel(m.content, wrap);
    text->setObjectName(QStringLiteral("askAiUserMessage"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setMaximumWidth(Metrics::userMessageMaxWidth);
    // A wrapping label guesses a narrow width; a short question keeps its one line.
    int widest = 0;
    for (const QString& part : m.content.split(u'\n')) widest = std::max(widest, text->fontMetrics().horizontalAdvance(part));
    // The minimum is the longest line plus the padding on both sides and 12 spare pixels, capped
    // at the maximum so that a long question wraps. A longest line of 80 with a padding of 10
    // gives 112, if the maximum allows it.
    text->setMinimumWidth(std::min(Metrics::userMessageMaxWidth, widest + 2 * Metrics::userPadding + 12));
    const Theme& theme = ThemeController::current();
    // A style sheet drops the palette's text colour, so it names it too (dark theme).
    text->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px; padding: %3px; color: %4;")
                            .arg(AskAIMetrics::AskAIPanel::userTint(theme).name(QColor::HexArgb))
                            .arg(Metrics::boxRadius)
                            .arg(Metrics::userPadding)
                            .arg(theme.colors.text.name(QColor::HexArgb)));
    row->addWidget(text);
    return wrap;
  }
  DesktopAssistantMessageBubble::Args args;
  args.content = m.content;
  args.cut = m.cut;
  args.failure = shown.failure;
  args.links = links_.get();
  if (shown.withSources) std::tie(args.actionsAddon, args.actionsExpandedContent) = makeSources();
  auto* bubble = new DesktopAssistantMessageBubble(std::move(args), list_);
  bubble->setObjectName(QStringLiteral("askAiAnswer"));
  if (shown.answering) streamingBubble_ = bubble;
  return bubble;
}

// Returns the toggle for the bubble's actions and the content it opens, both made without a
// parent, or two nulls when there are no sources. The toggle is given cache_ and unavailable_ as
// they are now, which is why keptMessage has new ones made when the entries it uses change.
std::pair<QWidget*, QWidget*> DesktopAskAIPanel::makeSources() {
  const QStringList sources = sourceIds();
  if (sources.isEmpty()) return {nullptr, nullptr};
  auto* expanded = new DesktopInlineSourcesExpandedContent;
  QPointer<DesktopInlineSourcesExpandedContent> expandedRef(expanded);
  LibraryProvider* library = &services_.library;
  auto* display = new InlineSourcesDisplay(
      sources, cache_,
      [this, expandedRef](bool open) {
        if (!expandedRef) return;
        expandedRef->rebuild();
        if (open) scrollAfterExpansion(expandedRef.data());
      },
      [library](const QString& id, const std::optional<File>&) {
        // Both modes are left before the recording is selected. The callback holds the library's
        // pointer and no panel member, so it does not depend on the panel once the modes are left.
        library->exitAskAIMode();
        library->exitSelectionMode();
        library->setSelectedFileId(id);
      });
  display->setUnavailable(unavailable_);
  expanded->attach(display);
  return {display, expanded};
}

void DesktopAskAIPanel::refreshInput() {
  AskAIProvider& ai = services_.askAI;
  const int chosen = int(chosenIds().size());
  error_->setVisible(ai.error().has_value() && !ai.error()->isEmpty());
  error_->setText(ai.error().value_or(QString()));
  limit_->setVisible(overLimit(isAskAIMode_, chosen));
  input_->setPlaceholderText(inputHint(isAskAIMode_, ai.hasConversation()));
  input_->setEnabled(inputEnabled(isAskAIMode_, ai.isStreaming(), chosen));
  const QStringList ids = chosenIds();
  chip_->setValues(ids, cache_, ai.isAutoSearching(), unavailable_);
  chip_->setVisible(SelectedFilesChip::isShown(ids, ai.isAutoSearching()));
  const bool hasText = !input_->toPlainText().trimmed().isEmpty();
  // Which button shows: while streaming, stop alone; with text and dictation idle, send; otherwise
  // the mic, or send where there is no mic. Text in the field during dictation therefore keeps the
  // mic in sight.
  const bool showSend = !ai.isStreaming() && hasText && dictationState_ == DictationState::idle;
  stop_->setVisible(ai.isStreaming());
  send_->setVisible(showSend || (!ai.isStreaming() && !mic_));
  // Past the limit nothing can be sent, so the button says so too.
  send_->setEnabled(hasText && (isAskAIMode_ || chosen >= 1) && !overLimit(isAskAIMode_, chosen));
  if (mic_) mic_->setVisible(!ai.isStreaming() && !showSend);
  const int lineHeight = input_->fontMetrics().lineSpacing();
  // For instance, 3 lines of 18 pixels with a document margin of 4 give 62. The height changes the
  // box's size hint, so placeInputBox has to run after it.
  input_->setFixedHeight(inputLines() * lineHeight + 2 * int(input_->document()->documentMargin()));
  placeInputBox();
}

// Places the body's children by hand. In the empty state the box stands in the middle; otherwise
// it sits at the bottom, over the messages, which is why it is raised last.
void DesktopAskAIPanel::placeInputBox() {
  const QRect area = body_->rect();
  scroll_->setGeometry(area);
  processing_->adjustSize();
  processing_->move(area.center() - processing_->rect().center());
  const bool empty = isEmptyState();
  const int side = empty ? Metrics::emptySideGap : Metrics::conversationSideGap;
  const int maxWidth = empty ? Metrics::emptyMaxWidth : Metrics::conversationMaxWidth;
  // With a side gap of 20 and a maximum of 700, an area of 1000 gives 700 and one of 500 gives
  // 460. An area narrower than both gaps gives 0, not a negative width.
  const int width = std::max(0, std::min(maxWidth, area.width() - 2 * side));
  const int height = box_->sizeHint().height();
  // Over the list's column, which the scroll bar pushes left: no answer text peeks out at its side.
  const int across = !empty && scroll_->isVisible() ? scroll_->viewport()->width() : area.width();
  const int x = std::max(0, (across - width) / 2);
  const int y = empty ? (area.height() - height) / 2 : area.height() - Metrics::conversationSideGap - height;
  box_->setGeometry(x, std::max(0, y), width, height);
  box_->raise();
}

void DesktopAskAIPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeInputBox();
}

bool DesktopAskAIPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
    placeBottomSpace();  // the room follows the list's height
    placeInputBox();
  }
  if (watched == input_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Return or Enter sends, and with Shift it goes on to the field as a new line. The key is
    // swallowed even when the question is refused, so an empty field gains no blank line and no
    // toast appears.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
      const int chosen = int(chosenIds().size());
      const bool refused = input_->toPlainText().trimmed().isEmpty() ||
                           (!isAskAIMode_ && (chosen == 0 || chosen > kMaxFiles));
      if (!refused) processQuestion();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The checks come before the field is cleared, so a refused question stays where it was typed.
// They are made here as well because a transcript arrives without passing the key filter or the
// send button.
QCoro::Task<> DesktopAskAIPanel::processQuestion() {
  const QStringList chosen = chosenIds();
  const QString teamId = services_.teams ? services_.teams->selectedTeamId() : QString();
  if (input_->toPlainText().trimmed().isEmpty()) {
    errorToast(this, QStringLiteral("Please enter a question"));
    co_return;
  }
  if (!isAskAIMode_ && chosen.isEmpty()) {
    errorToast(this, QStringLiteral("Please select at least one file"));
    co_return;
  }
  // The field is disabled past the limit, but text typed before must not go out with too many.
  if (overLimit(isAskAIMode_, int(chosen.size()))) {
    errorToast(this, limitText());
    co_return;
  }
  const QString text = input_->toPlainText();
  input_->clear();
  // sendMessage takes no files, so a selection made in the library is handed to the provider
  // before the question goes out. From then on the provider's list wins in chosenIds.
  if (services_.askAI.selectedFileIds().isEmpty() && !chosen.isEmpty()) services_.askAI.setSelectedFiles(chosen);
  services_.askAI.sendMessage(text, teamId);  // streams into the answer by itself
  scrollToUserMessageAtTop();
}

// Scrolls to the very end, which brings the last question near the top because placeBottomSpace
// leaves that much room below it. If the bar already stands at its end, no animation starts.
void DesktopAskAIPanel::scrollToUserMessageAtTop() {
  QPointer<DesktopAskAIPanel> self(this);
  // Two frames: the new messages are laid out by then.
  scrollTimer_ = Clock::current().singleShot(std::chrono::milliseconds(0), [self] {
    if (!self) return;
    self->scrollTimer_ = Clock::current().singleShot(std::chrono::milliseconds(0), [self] {
      if (!self || !self->isVisible()) return;
      QScrollBar* bar = self->scroll_->verticalScrollBar();
      if (std::abs(bar->maximum() - bar->value()) >= 1) {
        self->scrollCurve_ = AnimationController::Curve::easeOutCubic;
        self->scrollAnimation_.setDuration(Metrics::scrollToQuestionMs);
        self->animateScrollTo(bar->maximum(), Metrics::scrollToQuestionMs);
      } else {
        bar->setValue(bar->maximum());
      }
    });
  });
}

void DesktopAskAIPanel::scrollAfterExpansion(QPointer<QWidget> expanded) {
  QPointer<DesktopAskAIPanel> self(this);
  expandTimer_ = Clock::current().singleShot(std::chrono::milliseconds(Metrics::expansionSettleMs), [self, expanded] {
    if (!self || !expanded || !expanded->isVisible() || !self->scroll_->isVisible()) return;
    QWidget* viewport = self->scroll_->viewport();
    const int bottom = expanded->mapTo(viewport, QPoint(0, expanded->height())).y();
    const int limit = viewport->height() - Metrics::expansionBottomZone;
    if (bottom <= limit) return;
    QScrollBar* bar = self->scroll_->verticalScrollBar();
    self->scrollCurve_ = AnimationController::Curve::easeOut;
    // Scrolls by the overshoot plus 20: with a limit of 500, a bottom at 560 moves the bar from
    // 200 to 280, or to its maximum if that is less.
    self->animateScrollTo(std::clamp(bar->value() + (bottom - limit) + 20, 0, bar->maximum()), Metrics::expansionScrollMs);
  });
}

// The start is read from the bar before the animation is reset, so a new scroll that interrupts a
// running one begins where the bar stands instead of jumping.
void DesktopAskAIPanel::animateScrollTo(int target, int ms) {
  scrollFrom_ = scroll_->verticalScrollBar()->value();
  scrollTo_ = target;
  scrollAnimation_.setDuration(ms);
  scrollAnimation_.stop();
  scrollAnimation_.setValue(0);
  scrollAnimation_.forward();
}

void DesktopAskAIPanel::close() {
  services_.askAI.clearAll();
  if (isAskAIMode_) {
    services_.library.exitAskAIMode();
  } else {
    services_.library.exitSelectionMode();
  }
}

void DesktopAskAIPanel::newChat() {
  services_.askAI.clearAll();
  input_->clear();
  input_->setFocus();
}

// Both selections must lose the id. If just the provider's did and became empty, chosenIds would
// fall back to the library's and show the chip again. The contains test matters, as toggling an
// unselected file would select it.
void DesktopAskAIPanel::removeChip(const QString& id) {
  services_.askAI.removeFile(id);
  if (services_.library.selectedFileIds().contains(id)) services_.library.toggleFileSelection(id);
}

// Makes the library's selection equal to ids with toggles alone: from a, b to b, c it switches c
// on, then a off.
void DesktopAskAIPanel::applyPickerChoice(const QStringList& ids) {
  services_.askAI.setSelectedFiles(ids);
  for (const QString& id : ids) {
    if (!services_.library.selectedFileIds().contains(id)) services_.library.toggleFileSelection(id);
  }
  // A copy, since the toggles below change the library's own selection while this list is walked.
  const QStringList selection = services_.library.selectedFileIds();
  for (const QString& id : selection) {
    if (!ids.contains(id)) services_.library.toggleFileSelection(id);
  }
}

void DesktopAskAIPanel::showAddFilesSheet() {
  QPointer<DesktopAskAIPanel> self(this);
  AddFilesPicker::Args args;
  args.selectedIds = services_.askAI.selectedFileIds();
  args.onSelectionChanged = [self](const QStringList& ids) {
    if (self) self->applyPickerChoice(ids);
  };
  AddFilesPicker::Sources sources;
  sources.library = &services_.library;
  sources.teamId = services_.teams ? services_.teams->selectedTeamId() : QString();
  sources.api = &services_.api;
  AddFilesSheet::push(this, std::move(args), sources);
}

void DesktopAskAIPanel::showHistoryModal() {
  QPointer<DesktopAskAIPanel> self(this);
  DesktopAskAIHistoryModal::show(this, services_.api, [self](const MultiFileSession& session) {
    if (self) self->loadSession(session);
  });
}

void DesktopAskAIPanel::loadSession(const MultiFileSession& session) {
  QList<StreamingChatMessage> messages;
  for (const ConversationMessage& m : session.conversation) {
    messages << (m.role == QStringLiteral("user") ? StreamingChatMessage::user(m.content)
                                                   : StreamingChatMessage::assistant(m.content));
  }
  log().info(QStringLiteral("Loading session %1 from history (files: %2)").arg(session.id).arg(session.fileIds.size()));
  services_.askAI.loadSession(messages, session.fileIds, session.id);
  updateFileCacheForIds(session.fileIds);
}

void DesktopAskAIPanel::handleTranscriptReady(const QString& text) {
  input_->setPlainText(text);
  QPointer<DesktopAskAIPanel> self(this);
  // Queued, so the dictation callback returns before the question is sent; the transcript stays in
  // the field if processQuestion refuses it.
  QMetaObject::invokeMethod(this, [self] { if (self) self->processQuestion(); }, Qt::QueuedConnection);
}

void DesktopAskAIPanel::handleDictationStateChanged(DictationState state) {
  dictationState_ = state;
  refreshInput();
}

// The library's loaded records go in first, so just the gaps are fetched. The await may outlast
// the panel, hence the check of self before a member is touched again.
QCoro::Task<> DesktopAskAIPanel::updateFileCache() {
  QPointer<DesktopAskAIPanel> self(this);
  AskAIFileCache::addLibraryFiles(cache_, services_.library.files().data, false);
  QStringList wanted = services_.askAI.selectedFileIds();
  wanted << services_.library.selectedFileIds() << services_.askAI.sourceFileIds();
  const QStringList missing = AskAIFileCache::missing(cache_, wanted);
  if (!missing.isEmpty()) {
    log().info(QStringLiteral("Fetching %1 missing selected file(s)").arg(missing.size()));
    auto fetchAllCall = AskAIFileCache::fetchAll(files_, missing, log());
    const QHash<QString, File> fetched = co_await fetchAllCall;
    if (!self) co_return;
    for (const File& f : fetched) cache_.insert(f.id, f);
    noteUnavailable(missing, fetched);
    // redraw alone would not do: it rebuilds the messages for records it finds in the library, and
    // these came from a fetch.
    rebuildMessages();
    if (isVisible()) redraw();
  }
  log().info(QStringLiteral("Updated file cache, now contains %1 files").arg(cache_.size()));
}

// Serves a session loaded from history, whose files may not be in the library's loaded list. The
// ids come by value, so the coroutine has its own copy whatever becomes of the session they came
// from.
QCoro::Task<> DesktopAskAIPanel::updateFileCacheForIds(QStringList ids) {
  QPointer<DesktopAskAIPanel> self(this);
  AskAIFileCache::addLibraryFiles(cache_, services_.library.files().data, true);
  const QStringList missing = AskAIFileCache::missing(cache_, ids);
  if (missing.isEmpty()) co_return;
  log().info(QStringLiteral("Fetching %1 missing file(s) from API").arg(missing.size()));
  auto fetchEachCall = AskAIFileCache::fetchEach(files_, missing, log());
  const QHash<QString, File> fetched = co_await fetchEachCall;
  if (!self) co_return;
  cache_.insert(fetched);
  noteUnavailable(missing, fetched);
  rebuildMessages();
  if (isVisible()) redraw();
}

}  // namespace app

/*
 * Shows a conversation held by the AskAIProvider as a scrolling list with an input bar below it.
 * The sheet keeps no messages of its own beyond a record of what each widget shows. Each change
 * notice either updates the streaming bubble in place or goes through rebuildMessages(), which
 * reuses widgets whose content is unchanged. An empty widget after the last message leaves room to
 * bring a new question to the top of the view. Measuring and scrolling are put off with clock
 * timers until the layout has caught up, and their callbacks test a QPointer to the sheet.
 */
#include "features/ask_ai/narrow/MultiTurnConversationSheet.h"

#include "features/ai_text/ChatMessageBubble.h"
#include "features/ai_text/InlineSourcesDisplay.h"
#include "features/ai_text/ToolCallDisplay.h"
#include "features/ask_ai/AskAIFileCache.h"
#include "features/ask_ai/AskAIMetrics.h"
#include "features/ask_ai/AskAIProvider.h"
#include "features/ask_ai/MultiFileSession.h"
#include "features/ask_ai/narrow/AskAIHistorySheet.h"
#include "features/ask_ai/widgets/AnswersScrollBar.h"
#include "features/ask_ai/widgets/AskAIInputBar.h"
#include "features/ask_ai/widgets/DesktopInlineSourcesExpandedContent.h"
#include "features/library/LibraryProvider.h"
#include "features/team/TeamProvider.h"
#include "theme.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/DialogRoute.h"
#include "widgets/IconButton.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <tuple>

namespace app {
namespace {

using Metrics = AskAIMetrics::AskAINarrow;
using std::chrono::milliseconds;

const Logger& log() {
  static const Logger logger(QStringLiteral("MultiTurnConversationSheet"));
  return logger;
}

// Read from the same Clock that runs the timers, so scroll progress and timer steps follow one
// time source.
qint64 nowMs() { return Clock::current().now().toMSecsSinceEpoch(); }

// The sheet's grab handle.
class GrabHandle : public QWidget {
 public:
  // The extra 12 pixels are 6 above the bar, where paintEvent() starts drawing, and 6 below it.
  explicit GrabHandle(QWidget* parent) : QWidget(parent) { setFixedHeight(Metrics::grabHeight + 12); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::faded(ThemeController::current().colors.text, 0.25));
    const QRectF bar((width() - Metrics::grabWidth) / 2.0, 6, Metrics::grabWidth, Metrics::grabHeight);
    p.drawRoundedRect(bar, Metrics::grabHeight / 2.0, Metrics::grabHeight / 2.0);
  }
};

// The line is the filled background of a one-pixel-high frame, so the colour goes into the Window
// role and automatic filling must be on.
QFrame* thinLine(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette p = line->palette();
  p.setColor(QPalette::Window, Metrics::lineColor(ThemeController::current()));
  line->setPalette(p);
  return line;
}

}  // namespace

// Computes the empty height after the last message, so that a question can reach the top of the
// view even above a short answer. Supposing a minimum of 100, a 600-high viewport with a 200-high
// answer gives 400, and an answer of 550 gives 100.
int MultiTurnConversationSheet::bottomSpace(int messageCount, int viewportHeight, int lastAnswerHeight) {
  if (messageCount <= 1) return Metrics::minBottomSpace;
  // A viewport lower than the minimum keeps the minimum.
  const int viewport = std::max(viewportHeight, Metrics::minBottomSpace);
  // A height of 0 means not measured yet; a full viewport of space is then enough for any scroll
  // to the question.
  if (lastAnswerHeight <= 0) return viewport;
  // Raising the viewport to the minimum above also keeps the bounds of this clamp in order, which
  // std::clamp requires.
  return std::clamp(viewport - lastAnswerHeight, Metrics::minBottomSpace, viewport);
}

// Starts fast and slows towards the end: half the time gives 0.75 of the way, and 0.9 gives 0.99.
// Values outside 0 to 1 are pulled in first.
qreal MultiTurnConversationSheet::scrollEase(qreal t) {
  t = std::clamp<qreal>(t, 0, 1);
  return 1 - (1 - t) * (1 - t);
}

QString MultiTurnConversationSheet::hint(bool hasConversation) {
  return hasConversation ? QStringLiteral("Ask a follow-up question...") : QStringLiteral("Ask anything about your files...");
}

MultiTurnConversationSheet::MultiTurnConversationSheet(QStringList recordingIds, OnLink onLink, Services services,
                                                       QWidget* parent)
    : QWidget(parent),
      recordingIds_(std::move(recordingIds)),
      onLink_(std::move(onLink)),
      services_(services),
      files_(&services.api) {
  setObjectName(QStringLiteral("multiTurnConversationSheet"));
  setAutoFillBackground(true);
  const Theme& theme = ThemeController::current();
  QPalette pal = ThemeController::instance().palette();
  pal.setColor(QPalette::Window, Metrics::sheetColor(theme));
  setPalette(pal);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new GrabHandle(this));
  auto* header = new QWidget(this);
  header->setFixedHeight(Metrics::headerHeight);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(Metrics::barGap, 0, Metrics::barGap, 0);
  newChat_ = new IconButton(Glyph::edit, QStringLiteral("New Chat"), [this] { startNewChat(); }, header);
  newChat_->setObjectName(QStringLiteral("askAiSheetNewChat"));
  // Takes the place of the New Chat button while that is hidden; redraw() shows exactly one of the
  // two, so the title does not shift.
  newChatGap_ = new QWidget(header);
  newChatGap_->setFixedSize(Metrics::headerHeight, Metrics::headerHeight);
  headerRow->addWidget(newChat_);
  headerRow->addWidget(newChatGap_);
  title_ = new QLabel(QStringLiteral("Ask AI"), header);
  title_->setObjectName(QStringLiteral("askAiSheetTitle"));
  QFont titleFont = theme.text.bodyLarge.font();
  titleFont.setPixelSize(Metrics::titleSize);
  titleFont.setWeight(QFont::DemiBold);
  title_->setFont(titleFont);
  title_->setAlignment(Qt::AlignCenter);
  headerRow->addWidget(title_, 1);
  auto* history = new IconButton(Glyph::clock, QStringLiteral("History"), [this] { showHistorySheet(); }, header);
  history->setObjectName(QStringLiteral("askAiSheetHistory"));
  headerRow->addWidget(history);
  column->addWidget(header);
  column->addWidget(thinLine(this));

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("askAiSheetMessages"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);  // the sheet's own ground shows
  AnswersScrollBar::style(scroll_->verticalScrollBar(), theme);  // made in the theme of the sheet's ground
  // Created without a parent because setWidget() below hands it to the scroll area, which then
  // owns it.
  list_ = new QWidget;
  list_->setAutoFillBackground(false);
  listColumn_ = new QVBoxLayout(list_);
  listColumn_->setContentsMargins(Metrics::sideGap, Metrics::listTopSpace, Metrics::sideGap, 0);
  listColumn_->setSpacing(Metrics::messageGap);
  scroll_->setWidget(list_);
  column->addWidget(scroll_, 1);

  column->addWidget(thinLine(this));
  auto* band = new QWidget(this);
  auto* bandColumn = new QVBoxLayout(band);
  bandColumn->setContentsMargins(Metrics::sideGap, Metrics::bandGap, Metrics::sideGap, Metrics::bandGap);
  AskAIProvider& ai = services_.askAI;
  AskAIInputBar::Args args;
  args.onSend = [this] { sendMessage(); };
  // The bar receives the provider's state of this moment only; redraw() passes on later changes of
  // selection, streaming, searching and hint.
  args.selectedIds = ai.selectedFileIds();
  args.onFilesChosen = [this](const QStringList& ids) { services_.askAI.setSelectedFiles(ids); };
  args.isStreaming = ai.isStreaming();
  args.isAutoSearching = ai.isAutoSearching();
  args.onStop = [this] { services_.askAI.cancelStreaming(); };
  args.hint = hint(ai.hasConversation());
  args.dictation = services_.dictation;
  args.pickerSources.library = &services_.library;
  args.pickerSources.teamId = services_.teams ? services_.teams->selectedTeamId() : QString();
  args.pickerSources.api = &services_.api;
  bar_ = new AskAIInputBar(std::move(args), band);
  bandColumn->addWidget(bar_);
  column->addWidget(band);

  // The first build is made by hand, because the provider may already hold a conversation and send
  // no notice for it.
  connect(&ai, &AskAIProvider::changed, this, [this] { onProviderChanged(); });
  rebuildMessages();
  redraw();
  // After the first frame: the cache, the sheet's recordings, then the selection is watched.
  QPointer<MultiTurnConversationSheet> self(this);
  openTimer_ = Clock::current().singleShot(milliseconds(0), [self] {
    if (!self) return;
    self->updateFileCache();
    AskAIProvider& provider = self->services_.askAI;
    // An existing selection is respected; the ids given to the sheet are only a fallback.
    // updateFileCache() uses the same fallback, so their records are already being looked up.
    if (provider.selectedFileIds().isEmpty() && !self->recordingIds_.isEmpty()) {
      provider.setSelectedFiles(self->recordingIds_);
    }
    // Set last, so a notice caused by setSelectedFiles() above does not start a second cache
    // update.
    self->listening_ = true;
  });
}

MultiTurnConversationSheet::~MultiTurnConversationSheet() = default;

QSize MultiTurnConversationSheet::sizeHint() const {
  const QWidget* root = window();
  // A sheet without a surrounding window is its own window() and would measure itself, so it gets
  // the fixed height.
  const int height = root && root != this ? int(root->height() * kHeightShare) : Metrics::sheetHeight;
  return QSize(Metrics::sheetWidth, height);
}

int MultiTurnConversationSheet::bottomSpaceHeight() const { return bottom_ ? bottom_->height() : 0; }

// A changed selection starts a cache update, which rebuilds the list again at its end. After that
// the cheap in-place update is tried first, and a rebuild follows only where it declines.
void MultiTurnConversationSheet::onProviderChanged() {
  if (listening_ && services_.askAI.selectedFileIds() != lastSeenSelection_) {
    // Order counts: a reordered selection is a new one.
    lastSeenSelection_ = services_.askAI.selectedFileIds();
    updateFileCache();
  }
  if (!updateStreamingAnswer()) rebuildMessages();
  redraw();
}

void MultiTurnConversationSheet::redraw() {
  AskAIProvider& ai = services_.askAI;
  const bool has = ai.hasConversation();
  newChat_->setVisible(has);
  newChatGap_->setVisible(!has);
  bar_->setStreaming(ai.isStreaming());
  bar_->setAutoSearching(ai.isAutoSearching());
  bar_->setSelectedIds(ai.selectedFileIds());
  bar_->setHint(hint(has));
}

// Returns true only when the new text fitted into the existing bubble; on false the caller has to
// rebuild. While the answer is still empty a placeholder stands in its place and there is no
// streaming bubble, so the first text leads to a rebuild. So does the end of streaming, which adds
// the sources.
bool MultiTurnConversationSheet::updateStreamingAnswer() {
  const AskAIProvider& ai = services_.askAI;
  // The bubble exists only after a build with at least one message, and the size must still equal
  // that build's, so last() below is never called on an empty list.
  if (!streamingBubble_ || !ai.isStreaming() || ai.conversation().size() != builtCount_) return false;
  const StreamingChatMessage& last = ai.conversation().last();
  if (last.role == QStringLiteral("user") || last.content.isEmpty()) return false;
  streamingBubble_->setMessage({last.role, last.content, last.cut, last.failure.value_or(QString())}, true);
  measureLastAnswer();
  return true;
}

// Brings the list in line with the conversation. It counts in "same" how many leading widgets can
// stay, removes everything after them, builds the rest and adds fresh bottom space. Message i is
// always item i of the layout, which the removal loop relies on.
void MultiTurnConversationSheet::rebuildMessages() {
  // Messages before the last question and answer keep their widgets, so the
  // list keeps its heights (and the reader's place) while the end changes.
  const int keep = scroll_->verticalScrollBar()->value();
  // Kept aside before the member is cleared, since the finished answer may stay in this bubble.
  // buildMessage() sets the member again only while an answer streams.
  const QPointer<ChatMessageBubble> streamed = streamingBubble_;
  streamingBubble_.clear();
  lastAnswer_.clear();
  AskAIProvider& ai = services_.askAI;
  const QList<StreamingChatMessage>& messages = ai.conversation();
  const int n = int(messages.size());
  builtCount_ = n;
  int same = 0;
  // With 4 messages built and 6 now present, indexes 0 to 3 are compared, and "same" ends at 4 if
  // all match. A difference at index 1 stops it at 1, and everything from there is built again.
  while (same < n - 2 && same < int(built_.size()) && built_[same].widget &&
         built_[same].role == messages[same].role && built_[same].content == messages[same].content) {
    ++same;
  }
  // An answer that has just finished streaming keeps the bubble it streamed
  // into, with the question above it: built again, the whole answer would
  // be converted and laid out once more.
  if (streamed && !ai.isStreaming() && same == n - 2 && int(built_.size()) == n && built_[n - 1].widget == streamed &&
      built_[n - 2].widget && built_[n - 2].role == messages[n - 2].role &&
      built_[n - 2].content == messages[n - 2].content && messages[n - 1].role != QStringLiteral("user") &&
      !messages[n - 1].content.isEmpty()) {
    const StreamingChatMessage& answer = messages[n - 1];
    streamed->setMessage({answer.role, answer.content, answer.cut, answer.failure.value_or(QString())}, false);
    // Sources are held back while an answer streams, so the reused bubble receives them now.
    if (!ai.selectedFileIds().isEmpty()) {
      const auto [view, expanded] = makeSources();
      streamed->setSources(view, expanded);
    }
    // The record still holds the text from when the bubble was built; without this the next notice
    // would see a difference and build the answer again.
    built_[n - 1].content = messages[n - 1].content;
    lastAnswer_ = streamed;
    same = n;
    sourcesShown_ = {ai.selectedFileIds(), cache_};
  }
  // A finished last answer and its question that show the same keep their
  // widgets: built again, a long answer would be converted and laid out once
  // more on every notice. Its sources toggle is made once, so other sources
  // (another choice, records fetched) build it again.
  if (same == n - 2 && !ai.isStreaming() && int(built_.size()) == n && messages[n - 1].role != QStringLiteral("user") &&
      !messages[n - 1].content.isEmpty() && qobject_cast<ChatMessageBubble*>(built_[n - 1].widget.data()) &&
      built_[n - 2].widget && built_[n - 1].role == messages[n - 1].role &&
      built_[n - 1].content == messages[n - 1].content && built_[n - 2].role == messages[n - 2].role &&
      built_[n - 2].content == messages[n - 2].content &&
      sourcesShown_ == std::pair(ai.selectedFileIds(), cache_)) {
    lastAnswer_ = built_[n - 1].widget;
    same = n;
  }
  // Even when every message stays, the old bottom space and stretch are removed here and made anew
  // below. takeAt() passes the layout item to the caller but leaves its widget alive, so both are
  // disposed of separately. deleteLater() spares a widget whose own code may still be running.
  while (listColumn_->count() > same) {
    QLayoutItem* item = listColumn_->takeAt(same);
    if (QWidget* gone = item->widget()) {
      gone->hide();
      gone->deleteLater();
    }
    delete item;
  }
  built_.resize(same);
  scroll_->setVisible(n > 0 || ai.isStreaming());
  int lastUserIndex = -1;
  for (int i = n - 1; i >= 0; --i) {
    if (messages[i].role == QStringLiteral("user")) {
      lastUserIndex = i;
      break;
    }
  }
  // A kept question is taken from the record. One that is about to be built is left null here and
  // set by buildMessage().
  lastUser_ = lastUserIndex >= 0 && lastUserIndex < same ? built_[lastUserIndex].widget : QPointer<QWidget>();
  for (int i = same; i < n; ++i) {
    QWidget* w = buildMessage(i, lastUserIndex);
    built_.push_back({messages[i].role, messages[i].content, w});
    listColumn_->addWidget(w);
    // A layout shows a new child only on a later turn and leaves it out
    // until then: shown now, the activate() below places it, so a scroll
    // that measures it before that turn finds its real place.
    w->show();
  }
  bottom_ = new QWidget(list_);
  bottom_->setObjectName(QStringLiteral("askAiSheetBottomSpace"));
  listColumn_->addWidget(bottom_);
  listColumn_->addStretch();
  placeBottomSpace();
  listColumn_->activate();
  // The position read at the start is put back only after the new widgets are laid out; setValue()
  // limits it to the range of the bar.
  scroll_->verticalScrollBar()->setValue(keep);
  if (n >= 2) measureLastAnswer();
  // sendMessage() asks for this once. The flag is cleared at the first rebuild, so later notices
  // for the same answer do not pull the reader back to the question.
  if (pendingScroll_) {
    pendingScroll_ = false;
    scrollToShowUserMessageAtTop();
  }
}

// Builds the widget for one message and records the special ones in lastUser_, lastAnswer_ and
// streamingBubble_. Only the last message can be streaming or carry sources; any role other than
// "user" is treated as an answer.
QWidget* MultiTurnConversationSheet::buildMessage(int index, int lastUserIndex) {
  AskAIProvider& ai = services_.askAI;
  const StreamingChatMessage& m = ai.conversation().at(index);
  const bool last = index == ai.conversation().size() - 1;
  const bool assistant = m.role != QStringLiteral("user");
  const bool answering = last && ai.isStreaming() && assistant;
  const bool lastAnswer = last && assistant;
  // An answer that never came used no recordings.
  const bool withSources = lastAnswer && !answering && !m.content.isEmpty() && !ai.selectedFileIds().isEmpty();
  // Returns before any of those members is set, so the placeholder is neither measured nor updated
  // in place.
  if (answering && m.content.isEmpty()) {
    auto* display = new ToolCallDisplay(
        ai.isAutoSearching() ? QStringLiteral("Searching your recordings...") : QStringLiteral("Thinking..."), list_);
    display->setObjectName(QStringLiteral("tool_call_display_") + ai.sessionId().value_or(QStringLiteral("new")));
    return display;
  }
  ChatMessageBubble::Args args;
  args.message = {m.role, m.content, m.cut, m.failure.value_or(QString())};
  args.streaming = answering;
  args.onLinkTap = onLink_;
  if (withSources) std::tie(args.sourcesView, args.expandedSources) = makeSources();
  // Noted even when the answer shows no sources, because rebuildMessages() compares against this
  // to decide whether the widget can stay.
  if (lastAnswer) sourcesShown_ = {ai.selectedFileIds(), cache_};
  auto* bubble = new ChatMessageBubble(std::move(args), list_);
  bubble->setObjectName(assistant ? QStringLiteral("askAiSheetAnswer") : QStringLiteral("askAiSheetQuestion"));
  if (answering) streamingBubble_ = bubble;
  if (lastAnswer) lastAnswer_ = bubble;
  if (index == lastUserIndex) lastUser_ = bubble;
  return bubble;
}

// Returns two widgets without parents, the toggle first and its expanded content second, for the
// bubble to take. Each needs the other: the toggle's callback captures the content, so the content
// is made first and attached once the toggle exists.
std::pair<QWidget*, QWidget*> MultiTurnConversationSheet::makeSources() {
  auto* expanded = new DesktopInlineSourcesExpandedContent;
  QPointer<DesktopInlineSourcesExpandedContent> expandedRef(expanded);
  auto* display = new InlineSourcesDisplay(
      services_.askAI.selectedFileIds(), cache_,
      [this, expandedRef](bool open) {
        // The toggle can outlive the expanded content, so the pointer is tested. The content is
        // rebuilt on opening and on closing, but the list scrolls only on opening.
        if (!expandedRef) return;
        expandedRef->rebuild();
        if (open) scrollAfterExpansion();
      },
      [open = services_.openRecording](const QString& id, const std::optional<File>&) {
        if (open) open(id);
      });
  expanded->attach(display);
  return {display, expanded};
}

// Uses the last measured answer height, so it has to run again after a rebuild, a resize or a new
// measurement.
void MultiTurnConversationSheet::placeBottomSpace() {
  if (!bottom_) return;
  bottom_->setFixedHeight(bottomSpace(int(services_.askAI.conversation().size()), scroll_->viewport()->height(),
                                      lastAnswerHeight_));
}

void MultiTurnConversationSheet::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeBottomSpace();
}

// Waits for a later turn of the event loop. lastAnswer_ is read when the timer fires, not when it
// is set, so after a rebuild in between the new bubble is measured.
void MultiTurnConversationSheet::measureLastAnswer() {
  QPointer<MultiTurnConversationSheet> self(this);
  measureTimer_ = Clock::current().singleShot(milliseconds(0), [self] {
    if (!self || !self->lastAnswer_) return;
    // Only a change redraws, so a streaming answer costs at most one more layout a frame.
    const int height = self->lastAnswer_->sizeHint().height();
    if (height <= 0 || height == self->lastAnswerHeight_) return;
    self->lastAnswerHeight_ = height;
    self->placeBottomSpace();
  });
}

// The text leaves the bar only after both checks, so a missing team does not cost the user the
// question.
void MultiTurnConversationSheet::sendMessage() {
  const QString question = bar_->text().trimmed();
  if (question.isEmpty()) return;
  const QString teamId = services_.teams ? services_.teams->selectedTeamId() : QString();
  if (teamId.isEmpty()) {
    ToastOptions options;
    options.isError = true;
    showToast(this, QStringLiteral("Team information required"), options);
    return;
  }
  bar_->setText(QString());
  // Both values are set before the provider is called, since it may report a change during the
  // call. Height 0 gives a full viewport of space, which the pending scroll needs to bring the
  // question to the top.
  lastAnswerHeight_ = 0;
  pendingScroll_ = true;
  services_.askAI.sendMessage(question, teamId);  // streams into the answer by itself
}

void MultiTurnConversationSheet::startNewChat() {
  services_.askAI.clearAll();
  bar_->setText(QString());
  bar_->field()->setFocus();
}

void MultiTurnConversationSheet::showHistorySheet() {
  QPointer<MultiTurnConversationSheet> self(this);
  // The handle is kept so that the choice of a session can close the history sheet before the
  // session is loaded.
  history_ = AskAIHistorySheet::show(this, services_.api, [self](const MultiFileSession& session) {
    if (!self) return;
    if (self->history_) DialogRoute::pop(self->history_);
    self->loadSession(session);
  });
}

// The session is taken by value because the coroutine outlives the callback, which only lends a
// reference.
QCoro::Task<> MultiTurnConversationSheet::loadSession(MultiFileSession session) {
  QPointer<MultiTurnConversationSheet> self(this);
  QList<StreamingChatMessage> messages;
  for (const ConversationMessage& m : session.conversation) {
    messages << (m.role == QStringLiteral("user") ? StreamingChatMessage::user(m.content)
                                                   : StreamingChatMessage::assistant(m.content));
  }
  log().info(QStringLiteral("Loading session %1 from history").arg(session.id));
  services_.askAI.loadSession(messages, session.fileIds, session.id);
  auto updateFileCacheCall = updateFileCache();
  // Awaited so that the rebuild at the end of the update is done before the scroll to the top is
  // requested.
  co_await updateFileCacheCall;
  if (!self) co_return;
  scrollToTop();
}

// Collects records from the library, then from the provider, whose entries replace those with the
// same id, and fetches only what is still missing. Fetched records go back to the library and the
// provider, so others need not fetch them again.
QCoro::Task<> MultiTurnConversationSheet::updateFileCache() {
  QPointer<MultiTurnConversationSheet> self(this);
  ++cacheUpdates_;
  try {
    AskAIFileCache::addLibraryFiles(cache_, services_.library.files().data, true);
    const QMap<QString, File>& shared = services_.askAI.fileCache();
    for (auto it = shared.begin(); it != shared.end(); ++it) cache_.insert(it.key(), it.value());
    const QStringList& chosen = services_.askAI.selectedFileIds();
    // An empty selection falls back to the recordings the sheet was opened with. "chosen" refers
    // into the provider and is used only before the suspension, as the selection may change during
    // it.
    const QStringList missing = AskAIFileCache::missing(cache_, chosen.isEmpty() ? recordingIds_ : chosen);
    if (!missing.isEmpty()) {
      log().info(QStringLiteral("Fetching %1 missing file(s) from API").arg(missing.size()));
      auto fetchAllCall = AskAIFileCache::fetchAll(files_, missing, log());
      const QHash<QString, File> fetched = co_await fetchAllCall;
      if (!self) co_return;
      cache_.insert(fetched);
      for (const File& f : fetched) services_.library.addFileDirectly(f);
      QMap<QString, File> whole;
      for (auto it = cache_.begin(); it != cache_.end(); ++it) whole.insert(it.key(), it.value());
      services_.askAI.updateFileCache(whole);
      log().info(QStringLiteral("Successfully fetched and cached %1 file(s)").arg(fetched.size()));
    }
  } catch (const std::exception& e) {
    log().warning(QStringLiteral("Error updating file cache: ") + QString::fromUtf8(e.what()));
  }
  // Also reached after a failure, so the list then shows whatever the cache already holds.
  if (self) rebuildMessages();
}

// Runs after a rebuild that follows a sent question. The target is looked up inside the second
// timer, because the bubble may be replaced until then.
void MultiTurnConversationSheet::scrollToShowUserMessageAtTop() {
  QPointer<MultiTurnConversationSheet> self(this);
  // Two frames: the new question and its answer are laid out by then.
  scrollTimer_ = Clock::current().singleShot(milliseconds(kFrameMs), [self] {
    if (!self) return;
    self->scrollTimer_ = Clock::current().singleShot(milliseconds(kFrameMs), [self] {
      if (!self) return;
      // Measured on the rebuilt list: on a busy machine its layout and the
      // scroll range may still wait in the queue, one request behind another.
      for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QScrollBar* bar = self->scroll_->verticalScrollBar();
      // With no question to aim at, the list jumps to its end without animation.
      if (!self->lastUser_) {
        bar->setValue(bar->maximum());
        return;
      }
      // A position inside the list equals the scroll value that puts it at the upper edge of the
      // view.
      const int top = self->lastUser_->mapTo(self->list_, QPoint(0, 0)).y();
      // The range may still be growing with the rebuilt list: each step
      // clamps to the range it finds, so the target is not clamped here.
      const int target = std::max(top, bar->minimum());
      // Standing at the end with a target beyond it, nothing could move: value 500, maximum 500
      // and target 620 are skipped. From value 300 the scroll starts, and it reaches 620 if the
      // range grows in time.
      const bool atTheEnd = bar->value() >= bar->maximum() && target > bar->maximum();
      if (std::abs(target - bar->value()) >= 1 && !atTheEnd) self->animateScrollTo(target);
    });
  });
}

void MultiTurnConversationSheet::scrollToTop() {
  QPointer<MultiTurnConversationSheet> self(this);
  scrollTimer_ = Clock::current().singleShot(milliseconds(kFrameMs), [self] {
    if (self) self->animateScrollTo(0, kScrollToTopMs);
  });
}

void MultiTurnConversationSheet::scrollAfterExpansion() {
  QPointer<MultiTurnConversationSheet> self(this);
  // The maximum is read when the timer fires, so it includes the height the opened sources have
  // added by then.
  expandTimer_ = Clock::current().singleShot(milliseconds(kExpansionSettleMs), [self] {
    if (self) self->animateScrollTo(self->scroll_->verticalScrollBar()->maximum(), kExpansionScrollMs);
  });
}

// The first step runs at once with no time elapsed, so it leaves the position unchanged and only
// sets the next timer. ms must be greater than 0, because step() divides by it.
void MultiTurnConversationSheet::animateScrollTo(int target, int ms) {
  const int from = scroll_->verticalScrollBar()->value();
  step(from, target - from, nowMs(), ms);
}

// Each position is computed from the elapsed time and not from a step count, so late timers skip
// ahead instead of making the scroll longer. From 100 over a distance of 200, half the time gives
// 100 + 200 * 0.75 = 250.
void MultiTurnConversationSheet::step(int from, int distance, qint64 startMs, int ms) {
  QScrollBar* bar = scroll_->verticalScrollBar();
  const qreal t = std::clamp<qreal>(qreal(nowMs() - startMs) / ms, 0, 1);
  bar->setValue(std::clamp(int(std::lround(from + distance * scrollEase(t))), bar->minimum(), bar->maximum()));
  if (t >= 1) {
    scrollStep_.cancel();
    return;
  }
  QPointer<MultiTurnConversationSheet> self(this);
  // Start, distance and duration are passed on unchanged, so rounding in one step does not add up
  // over the following ones.
  scrollStep_ = Clock::current().singleShot(milliseconds(kFrameMs), [self, from, distance, startMs, ms] {
    if (self) self->step(from, distance, startMs, ms);
  });
}

}  // namespace app

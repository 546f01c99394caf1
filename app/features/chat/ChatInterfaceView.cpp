/*
 * Shows one chat as a scrolling column of bubbles, with an input bar, a strip of suggestion chips
 * and a failure line laid over the lower edge. The conversation lives in the chat object: its
 * changed() signal drives sync(), which adds missing bubbles, feeds the growing answer to the last
 * one and refreshes chips and bar, while the user's input goes back through calls on the chat.
 * Bubbles and messages are matched by index, so bubbles are appended strictly in order, a long
 * conversation in batches. The input field measures its own line count, and each change of it
 * moves the bar and what lies above it. Work resumed after a timer or a dialog checks first that
 * the view still exists.
 */
#include "features/chat/ChatInterfaceView.h"

#include "features/ask_ai/AskAIMetrics.h"
#include "features/ask_ai/widgets/AddFilesSheet.h"
#include "features/ask_ai/widgets/AskAIMicButton.h"
#include "features/ask_ai/widgets/AskAISendButton.h"
#include "features/ask_ai/widgets/AskAIStopButton.h"
#include "features/chat/ChatAnswerBubble.h"
#include "features/chat/ChatInterface.h"
#include "features/chat/ChatQuestionBubble.h"
#include "features/chat/ChatThinkingDots.h"
#include "features/languages/OutputLanguageUtils.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/settings/SettingsProvider.h"
#include "widgets/settings_kit/SettingsSwitch.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/ContextMenu.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/Glyph.h"
#include "widgets/ProgressRing.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("ChatInterfaceView"));
  return instance;
}

// One-line height of the bar: the row's margins of 12 above and below the 40 points of the field.
// barHeight() adds the field's further lines to it.
constexpr int kBarHeight = 64;
constexpr int kChipsHeight = 52;
// Distance from the view's bottom to the strip's lower edge. Over a one-line bar of 64 this leaves
// a gap of 16.
constexpr int kChipsAboveBottom = 80;
constexpr int kFailureHeight = 36;

bool isAnswer(const QJsonObject& m) { return m.value(QStringLiteral("sender")).toString() == QLatin1String("assistant"); }

// The glyph is kept as a property because its pixmap depends on the theme: paintRound() reads it
// back each time it colours the button. The icon takes half the side, so a button of 40 gets an
// icon of 20.
QToolButton* roundButton(Glyph glyph, int size, const QString& name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setFixedSize(size, size);
  button->setIconSize(QSize(size / 2, size / 2));
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setProperty("glyph", int(glyph));
  return button;
}

// The icon is a pixmap in a fixed colour and the style sheet holds fixed colours too, so both have
// to be made again after a theme change. A filled button keeps its fill on hover and shows only
// the press.
void paintRound(QToolButton* button, bool filled) {
  const auto& colors = ThemeController::current().colors;
  const Glyph glyph = Glyph(button->property("glyph").toInt());
  const int size = button->width();
  button->setIcon(QIcon(glyphPixmap(glyph, size / 2, filled ? colors.onPrimary : colors.icon,
                                    button->devicePixelRatioF())));
  const QString fill = filled ? colors.primary.name(QColor::HexArgb) : QStringLiteral("transparent");
  // A radius of half the side makes a circle. The first arg() fills %1 with it; the three-string
  // arg() then fills %2 to %4, so the two calls can't be swapped.
  button->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:%1px;background:%2;}"
                                       "QToolButton:hover{background:%3;}"
                                       "QToolButton:pressed{background:%4;}")
                            .arg(size / 2)
                            .arg(fill, filled ? fill : colors.iconButtonHover.name(QColor::HexArgb),
                                 filled ? colors.primary.lighter(120).name(QColor::HexArgb) : colors.iconButtonSelected.name(QColor::HexArgb)));
}

}  // namespace

// Grows with its text instead of showing scroll bars. The document margin is set to 0 so that the
// padding from the view's style sheet is the one inset around the text; linesFor() and
// verticalPadding() count on that.
ChatField::ChatField(QWidget* parent) : QPlainTextEdit(parent) {
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setTabChangesFocus(true);
  document()->setDocumentMargin(0);
  setFixedHeight(kOneLineHeight);
  connect(this, &QPlainTextEdit::textChanged, this, [this] { fitHeight(); });
}

// An unchanged text is not set again, since setPlainText() would drop the undo history and emit
// textChanged. The cursor goes to the end in either case.
void ChatField::setText(const QString& text) {
  if (text != toPlainText()) setPlainText(text);
  moveCursor(QTextCursor::End);
}

// The hint is measured like text while the field is empty, so a longer hint can need more lines.
// An unchanged one returns early, because updateBar() sets the hint at every keystroke.
void ChatField::setHint(const QString& hint) {
  if (hint == placeholderText()) return;
  setPlaceholderText(hint);
  fitHeight();
}

// Centres one line in the one-line height; the 2 is the style sheet's border of 1 at top and
// bottom. With a line spacing of 18 this gives (40 - 2 - 18) / 2 = 10. A font too tall for the
// field gets 0 rather than a negative padding.
int ChatField::verticalPadding() const { return std::max(0, (kOneLineHeight - 2 - fontMetrics().lineSpacing()) / 2); }

// Return and keypad Enter submit whatever modifiers are held, so Shift+Return adds no line break
// either. The base class doesn't see these keys; otherwise it would insert a new paragraph.
void ChatField::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    emit returnPressed();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void ChatField::insertFromMimeData(const QMimeData* source) {
  // A pasted text stays one paragraph.
  if (!source->hasText()) return;
  QString text = source->text();
  // The pair is replaced first so that it becomes one space: "a\r\nb" gives "a b". Replacing the
  // single characters first would leave two spaces.
  text.replace(QLatin1String("\r\n"), QLatin1String(" "));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  insertPlainText(text);
}

// A new width can wrap the text differently, so the lines are counted again. The height set by
// fitHeight() causes another resize, but that one finds the same line count and stops there.
void ChatField::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  // After this resize: one made inside it leaves the viewport at the old height.
  QMetaObject::invokeMethod(this, &ChatField::fitHeight, Qt::QueuedConnection);
}

// Counts the lines with a layout of its own rather than the document's, because the text may be
// the hint, which is not in the document. The wrap mode has to match the one set in the
// constructor, or the count and the display would differ.
int ChatField::linesFor(const QString& text) const {
  // The width the plain-text layout wraps at: the viewport less the cursor.
  const qreal width = viewport()->width() - 2 * document()->documentMargin() - cursorWidth();
  // Before the first layout the viewport may have no usable width; one line is the answer until a
  // resize brings a real one.
  if (width <= 0 || text.isEmpty()) return 1;
  int lines = 0;
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font());
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The width must be set before the next createLine(), which starts where this line ended.
      line.setLineWidth(width);
      ++lines;
    }
    layout.endLayout();
  }
  return std::max(lines, 1);
}

// An empty field is measured by its hint. With a line spacing of 18, three lines give 40 + 2 * 18
// = 76. Beyond kMaxLines the height stays and the text scrolls inside. heightChanged() goes out
// only when the line count changes, and the view then moves its overlays.
void ChatField::fitHeight() {
  const int lines = std::clamp(linesFor(toPlainText().isEmpty() ? placeholderText() : toPlainText()), 1, kMaxLines);
  if (lines == lines_) return;
  lines_ = lines;
  setFixedHeight(kOneLineHeight + (lines - 1) * fontMetrics().lineSpacing());
  emit heightChanged();
}

// One message sliding up, growing and fading in; dropped when done.
struct ChatInterfaceView::Entrance {
  AnimationController controller;
  // The bubble can be deleted by rebuildList() while it still moves, so every use of it tests this
  // pointer first.
  QPointer<QWidget> item;
  // Belongs to the bubble once it is set there and goes with it, so it may be touched only after
  // `item` has been tested.
  QGraphicsOpacityEffect* effect = nullptr;
  int rise = 0;
  qreal fromOpacity = 0;
  explicit Entrance(int ms) : controller(ms) {}
};

// The view keeps a reference to the chat, so the chat has to outlive it. The order below matters:
// the widgets exist before the theme is applied, and the list is filled before built_ is set.
ChatInterfaceView::ChatInterfaceView(ChatInterface& chat, Deps deps, QWidget* parent)
    : QWidget(parent), chat_(chat), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("chatInterfaceView"));

  list_ = new QScrollArea(this);
  list_->setObjectName(QStringLiteral("chatList"));
  list_->setWidgetResizable(true);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content_ = new QWidget(list_);
  content_->setAutoFillBackground(false);
  column_ = new QVBoxLayout(content_);
  column_->setContentsMargins(16, 16, 16, kListTailSpace + kBarHeight - 72);
  column_->setSpacing(12);
  thinking_ = new ChatThinkingDots(content_);
  // The dots and the stretch stay last in the column: appendItem() inserts ahead of the dots, and
  // the stretch keeps a short conversation at the top.
  column_->addWidget(thinking_, 0, Qt::AlignLeft);
  column_->addStretch(1);
  list_->setWidget(content_);
  list_->viewport()->setAutoFillBackground(false);

  // Stays an empty scroll area until updateChips() has something to put in it.
  chips_ = new QScrollArea(this);
  chips_->setObjectName(QStringLiteral("chatChips"));

  bar_ = new QWidget(this);
  bar_->setObjectName(QStringLiteral("chatInputBar"));
  bar_->setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(8);
  settingsButton_ = roundButton(Glyph::settings, 40, QStringLiteral("chatSettings"), bar_);
  settingsButton_->setToolTip(QStringLiteral("Settings"));
  connect(settingsButton_, &QToolButton::clicked, this, [this] {
    // Built anew at each click, so the switch, the file count and the language show the present
    // state; the menu deletes itself on closing.
    QMenu* menu = buildSettingsMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // 4 points below the button; above it when the window has no room below.
    QPoint at = settingsButton_->mapToGlobal(QPoint(0, settingsButton_->height() + 4));
    const QRect window = this->window()->geometry();
    // Both sides are in screen coordinates. The menu isn't shown yet and has no real height, hence
    // its size hint.
    if (at.y() + menu->sizeHint().height() > window.bottom()) {
      at = settingsButton_->mapToGlobal(QPoint(0, -4 - menu->sizeHint().height()));
    }
    menu->popup(at);
  });
  row->addWidget(settingsButton_, 0, Qt::AlignBottom);
  field_ = new ChatField(bar_);
  field_->setObjectName(QStringLiteral("chatField"));
  connect(field_, &QPlainTextEdit::textChanged, this, [this] { updateBar(); });
  // While an answer is awaited, Return does nothing and the draft stays in the field. This check
  // belongs here because send() itself looks only for an empty text.
  connect(field_, &ChatField::returnPressed, this, [this] {
    if (field_->text().trimmed().isEmpty() || chat_.isAwaitingAnswer()) return;
    send();
  });
  // Queued: the field learns its lines inside the bar's own layout pass.
  connect(field_, &ChatField::heightChanged, this, &ChatInterfaceView::placeOverlays, Qt::QueuedConnection);
  row->addWidget(field_, 1, Qt::AlignBottom);

  // The right-hand controls stay centred on the field's first 40 points
  // while the field grows upwards.
  auto* right = new QWidget(bar_);
  right->setObjectName(QStringLiteral("chatBarButtons"));
  right->setFixedHeight(ChatField::kOneLineHeight);
  auto* rightRow = new QHBoxLayout(right);
  rightRow->setContentsMargins(0, 0, 0, 0);
  rightRow->setSpacing(6);
  auto* sendButton = new AskAISendButton([this] { send(); }, right);
  send_ = sendButton;
  auto* stopButton = new AskAIStopButton([this] { chat_.stop(); }, right);
  stop_ = stopButton;
  spinner_ = new ProgressRing(20, 2, right);
  spinner_->setObjectName(QStringLiteral("chatSpinner"));
  // Without dictation no mic button is made, so mic_ has to be tested wherever it is used.
  if (deps_.dictation) {
    QPointer<ChatInterfaceView> self(this);
    mic_ = new AskAIMicButton(
        *deps_.dictation,
        [self](const QString& text) {
          if (self) self->onTranscript(text);
        },
        [self](DictationState state) {
          if (self) self->setDictationState(state);
        },
        right);
  }
  newChat_ = roundButton(Glyph::plus, 28, QStringLiteral("chatNewChat"), right);
  newChat_->setToolTip(QStringLiteral("New chat"));
  connect(newChat_, &QToolButton::clicked, this, [this] { showClearChatDialog(); });
  // All controls sit in the row from the start and updateBar() shows those that apply; the layout
  // gives hidden ones no room. A null mic is skipped.
  for (QWidget* w : {send_, stop_, spinner_, static_cast<QWidget*>(mic_), static_cast<QWidget*>(newChat_)}) {
    if (w) rightRow->addWidget(w);
  }
  row->addWidget(right, 0, Qt::AlignBottom);
  row->setSpacing(6);

  // Reads the current theme at each run, so the same lambda serves the first painting and later
  // theme changes.
  auto applyTheme = [this] {
    const auto& colors = ThemeController::current().colors;
    paintRound(settingsButton_, false);
    paintRound(newChat_, true);
    bar_->setStyleSheet(QStringLiteral("#chatInputBar{background:%1;}").arg([&] {
      QColor tint = colors.barBackground;
      tint.setAlphaF(0.92);  // stands in for the blur
      return tint.name(QColor::HexArgb);
    }()));
    // The three-string arg() takes the lowest numbers, %1 to %3, whatever their order in the text;
    // the second arg() then fills %4 with the padding that fits the field's font.
    field_->setStyleSheet(QStringLiteral("QPlainTextEdit{border:1px solid %1;border-radius:20px;padding:%4px 14px;"
                                         "background:%2;color:%3;}")
                              .arg(colors.hintBorder.name(QColor::HexArgb), colors.textFieldFill.name(QColor::HexArgb),
                                   colors.textFieldText.name(QColor::HexArgb))
                              .arg(field_->verticalPadding()));
    // The style sheet's colour is for typed text; the hint gets its own through the palette.
    QPalette p = field_->palette();
    p.setColor(QPalette::PlaceholderText, colors.textFieldPlaceholder);
    field_->setPalette(p);
    // The first run comes before the label is created.
    if (failure_) {
      // Red as in the Ask AI panel.
      QPalette red = failure_->palette();
      red.setColor(QPalette::WindowText, AskAIMetrics::AskAIPanel::errorColor(ThemeController::current()));
      failure_->setPalette(red);
    }
    updateChips();
  };
  applyTheme();
  connect(&ThemeController::instance(), &ThemeController::changed, this, applyTheme);

  // The controller's value runs through the easing curve and then picks a point between start and
  // target: from 100 to 500, an eased 0.5 gives 300.
  scroll_.setOnTick([this] {
    const qreal t = AnimationController::transform(AnimationController::Curve::easeOutCubic, scroll_.value());
    list_->verticalScrollBar()->setValue(int(scrollFrom_ + (scrollTo_ - scrollFrom_) * t));
  });
  // Fires for the user's scrolling and for the animation above alike. Each move starts a new timer
  // with its own offset, so the host is told after a pause of kScrollDebounce and not for every
  // pixel.
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int offset) {
    if (field_->hasFocus()) field_->clearFocus();
    QPointer<ChatInterfaceView> self(this);
    scrollDebounce_ = Clock::current().singleShot(kScrollDebounce, [self, offset] {
      if (!self || !self->chat_.isStillShown() || !self->deps_.onScrollPositionChanged) return;
      // The callback is the host's code; a standard exception from it is logged here instead of
      // passing up through the timer.
      try {
        self->deps_.onScrollPositionChanged(offset);
      } catch (const std::exception& e) {
        logger().warning(QStringLiteral("Error in throttled scroll callback: ") + QString::fromUtf8(e.what()));
      }
    });
  });

  failure_ = new QLabel(this);
  failure_->setObjectName(QStringLiteral("chatFailure"));
  failure_->setWordWrap(true);
  failure_->setAlignment(Qt::AlignCenter);
  failure_->hide();
  // Run once more now that the failure label exists, to give it its colour.
  applyTheme();

  // The field is cleared only when it holds the very text that was accepted. A question sent from
  // a suggestion chip thus leaves a half-typed draft alone.
  connect(&chat_, &ChatInterface::questionAccepted, this, [this](const QString& text) {
    if (field_->text() == text) field_->clear();
  });
  connect(&chat_, &ChatInterface::changed, this, [this] { sync(); });
  if (deps_.selected) connect(deps_.selected, &SelectedVideoProvider::changed, this, [this] { updateBar(); });
  rebuildList();
  built_ = true;
  // syncMessages() compares against this value; starting from the chat's present state keeps the
  // first sync from taking an old state for a change.
  lastAwaiting_ = chat_.isAwaitingAnswer();
  updateChips();
  updateBar();
  // Not awaited: the view is usable at once, and the language is filled in when the task ends.
  loadOutputLanguage();
}

ChatInterfaceView::~ChatInterfaceView() = default;

// Takes a snapshot of all that the input rules look at. With no selected-video provider, loading
// and transcript both count as false.
ChatInputRules::State ChatInterfaceView::inputState() const {
  ChatInputRules::State s;
  s.loading = deps_.selected && deps_.selected->isLoading();
  s.status = chat_.status();
  s.awaitingAnswer = chat_.isAwaitingAnswer();
  s.dictation = dictation_;
  s.hasTranscript = hasTranscript();
  s.hasMessages = !chat_.messages().isEmpty();
  s.input = field_ ? field_->text() : QString();
  return s;
}

bool ChatInterfaceView::hasTranscript() const {
  return deps_.selected && !deps_.selected->transcript().compactSegments.isEmpty();
}

// 0 stands for an unknown length too: no provider, no file, or a file without a duration.
double ChatInterfaceView::durationSeconds() const {
  if (!deps_.selected || !deps_.selected->file()) return 0;
  return deps_.selected->file()->duration.value_or(0);
}

// Streams that aren't known count as no video, which leaves the analyzer row out of the settings
// menu.
bool ChatInterfaceView::hasVideo() const {
  if (!deps_.selected || !deps_.selected->file() || !deps_.selected->file()->streams) return false;
  return deps_.selected->file()->streams->contains(AVMediaType::video);
}

// Asks for the strip's own hidden flag rather than isVisible(), which would also be false while
// the window around it is not shown.
bool ChatInterfaceView::chipsShown() const { return !chips_->isHidden(); }

void ChatInterfaceView::setDictationState(DictationState state) {
  dictation_ = state;
  updateBar();
}

// The spoken text replaces any draft. The send waits for the next turn of the event loop, so the
// mic button's callback returns first; send() then reads the field again, and an empty transcript
// sends nothing.
void ChatInterfaceView::onTranscript(const QString& text) {
  field_->setText(text);
  QPointer<ChatInterfaceView> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->send();
  });
}

void ChatInterfaceView::send() {
  const QString text = field_->text();
  if (text.trimmed().isEmpty()) return;
  // The field empties when the chat takes the question (questionAccepted):
  // a question refused (no team) stays for another try.
  chat_.sendChatMessage(text);
}

// Messages come first, since the scroll below needs the new question's bubble to exist.
void ChatInterfaceView::sync() {
  syncMessages();
  updateChips();
  updateBar();
  if (chat_.scrollToQuestionPending()) {
    // Taken back before the timer starts, so that further changed() signals don't start a second
    // scroll for the same question.
    chat_.questionScrolled();
    // After the next layout, once the new bubble has its place.
    QPointer<ChatInterfaceView> self(this);
    afterLayout_ = Clock::current().singleShot(std::chrono::milliseconds(0), [self] {
      if (self) self->scrollToQuestion();
    });
  }
}

// Starts over from the chat's messages. Only the first batch is built at once; the rest follows
// from timers, which keeps a long conversation from blocking the window.
void ChatInterfaceView::rebuildList() {
  for (QWidget* w : std::as_const(items_)) delete w;
  items_.clear();
  entrances_.clear();
  // Messages below this index were there at the rebuild and appear without an entrance; later ones
  // slide in.
  initialCount_ = int(chat_.messages().size());
  // A batch still pending was meant for the old list.
  backfill_.cancel();
  for (int i = 0; i < std::min(initialCount_, kFirstBatch); ++i) appendItem(i, false);
  if (items_.size() < initialCount_) {
    QPointer<ChatInterfaceView> self(this);
    backfill_ = Clock::current().singleShot(std::chrono::milliseconds(0), [self] {
      if (self) self->backfill();
    });
  }
}

void ChatInterfaceView::backfill() {
  // The number of bubbles is also the index of the next message to build. The end is taken from
  // the present message count, as messages may have arrived since the last batch.
  const int end = std::min(int(chat_.messages().size()), int(items_.size()) + kBackfillBatch);
  for (int i = int(items_.size()); i < end; ++i) appendItem(i, i >= initialCount_);
  if (items_.size() < chat_.messages().size()) {
    QPointer<ChatInterfaceView> self(this);
    backfill_ = Clock::current().singleShot(std::chrono::milliseconds(0), [self] {
      if (self) self->backfill();
    });
    return;
  }
  // While bubbles were missing, syncMessages() couldn't update the last answer; now that its
  // bubble exists, it takes the current text.
  syncMessages();
}

void ChatInterfaceView::syncMessages() {
  const QJsonArray& messages = chat_.messages();
  const bool awaiting = chat_.isAwaitingAnswer();
  // Fewer messages than bubbles means that the conversation was cleared or replaced, so no bubble
  // can be relied on.
  if (messages.size() < items_.size()) {
    rebuildList();
  } else if (!backfill_.isActive()) {
    // Skipped while a batch is pending: adding the rest here would build in one go what backfill()
    // spreads out.
    for (int i = int(items_.size()); i < messages.size(); ++i) appendItem(i, built_ && i >= initialCount_);
  }
  // The answer that grows (or has just ended) is the last one.
  if (!items_.isEmpty() && items_.size() == messages.size()) {
    const int last = int(items_.size()) - 1;
    if (auto* answer = qobject_cast<ChatAnswerBubble*>(items_[last])) {
      const QJsonObject m = messages[last].toObject();
      const QString& streamed = chat_.streamedText();
      if (awaiting && !streamed.isEmpty()) {
        // The growing text lives once, in the chat; the bubble takes its new tail.
        if (answer->text().size() != streamed.size() || awaiting != lastAwaiting_) answer->setStreamingText(streamed);
      } else if (answer->text() != m.value(QStringLiteral("message")).toString() ||
                 ChatInterface::isCut(m) != answer->isCut() || awaiting != lastAwaiting_) {
        // With nothing streaming, the conversation's own text counts. A new cut mark or a changed
        // awaiting state refreshes the bubble even if its text is the same.
        answer->setMessage(m, awaiting);
      }
      // The dots stand in for an answer that has no text yet.
      answer->setVisible(!answer->text().isEmpty() || !awaiting);
    }
  }
  lastAwaiting_ = awaiting;
  failure_->setText(chat_.failure());
  failure_->setVisible(!chat_.failure().isEmpty());
  // The dots need a question in flight without any text; the first streamed characters remove
  // them.
  thinking_->setShown(chat_.thinkingVisible() && chat_.status() == RequestStatus::pending && awaiting &&
                      chat_.streamedText().isEmpty());
}

// `index` must equal the number of bubbles so far, because the rest of the view takes items_[i]
// for the bubble of message i.
void ChatInterfaceView::appendItem(int index, bool animate) {
  QWidget* item = chat_.buildMessageItem(index, content_);
  if (!item) return;
  const QJsonObject m = chat_.messages()[index].toObject();
  if (auto* question = qobject_cast<ChatQuestionBubble*>(item)) question->setViewWidth(width());
  // An answer has no alignment and fills the column's width; a question keeps its own width at the
  // right edge.
  column_->insertWidget(column_->indexOf(thinking_), item, 0, isAnswer(m) ? Qt::Alignment() : Qt::AlignRight);
  items_.append(item);
  if (auto* answer = qobject_cast<ChatAnswerBubble*>(item)) {
    answer->setVisible(!answer->text().isEmpty() || !chat_.isAwaitingAnswer());
  }
  if (!animate) return;
  const bool answer = isAnswer(m);
  auto entrance = std::make_shared<Entrance>(answer ? kAnswerEntranceMs : kQuestionEntranceMs);
  entrance->item = item;
  entrance->rise = answer ? 8 : 20;
  entrance->fromOpacity = answer ? 0.0 : 0.7;
  entrance->effect = new QGraphicsOpacityEffect(item);
  entrance->effect->setOpacity(entrance->fromOpacity);
  item->setGraphicsEffect(entrance->effect);
  item->setContentsMargins(0, entrance->rise, 0, 0);
  // The callbacks hold a plain pointer. A shared one would make the entrance own itself through
  // its controller, and it would never be freed.
  Entrance* raw = entrance.get();
  raw->controller.setOnTick([raw] {
    if (!raw->item) return;
    const qreal t = AnimationController::transform(AnimationController::Curve::easeOut, raw->controller.value());
    // Halfway along the curve a question is at 0.7 + 0.3 * 0.5 = 0.85 opacity, with 10 of its 20
    // points still to rise.
    raw->effect->setOpacity(raw->fromOpacity + (1 - raw->fromOpacity) * t);
    // The slide; the slight grow has no cheap widget form and is left out.
    raw->item->setContentsMargins(0, int(raw->rise * (1 - t)), 0, 0);
  });
  // The effect is removed, which also deletes it; left in place it would send every repaint of the
  // bubble through an off-screen image.
  raw->controller.setOnFinished([this, raw](AnimationController::Status) {
    if (raw->item) {
      raw->item->setGraphicsEffect(nullptr);
      raw->item->setContentsMargins(0, 0, 0, 0);
    }
    // Dropped after this callback returns.
    QTimer::singleShot(0, this, [this, raw] {
      // `raw` is just a key here and is not dereferenced, since rebuildList() may have emptied the
      // list in the meantime.
      entrances_.removeIf([raw](const std::shared_ptr<Entrance>& e) { return e.get() == raw; });
    });
  });
  // The list keeps the entrance alive while it runs, so it is added before the start.
  entrances_.append(entrance);
  raw->controller.forward();
}

// Brings the latest question to the top of the view, leaving room for its answer below.
void ChatInterfaceView::scrollToQuestion() {
  QWidget* question = nullptr;
  const QJsonArray& messages = chat_.messages();
  // Searches backwards from the last message that has a bubble; while a backfill runs there are
  // fewer bubbles than messages.
  for (int i = std::min(int(messages.size()), int(items_.size())) - 1; i >= 0; --i) {
    if (!isAnswer(messages[i].toObject())) {
      question = items_[i];
      break;
    }
  }
  // Carries out the pending layout now, so that y() is the new bubble's real place.
  content_->layout()->activate();
  QScrollBar* bar = list_->verticalScrollBar();
  const int greatest = bar->maximum();
  scrollFrom_ = bar->value();
  // Stops 16 above the question, the column's top margin: a question at 500 scrolls to 484, or to
  // the end of the range if that comes first. Without a visible question the view goes to the very
  // end.
  scrollTo_ = question && question->isVisible() ? std::clamp(question->y() - 16, 0, greatest) : greatest;
  if (field_->hasFocus()) field_->clearFocus();
  // The controller stands at its end after an earlier run and has to be put back to the start.
  scroll_.setValue(0);
  scroll_.forward();
}

// The chips are built when they are first needed; the presence of a widget in the area tells
// whether they exist. The styling below runs on each call, so a theme change reaches chips that
// are already there.
void ChatInterfaceView::updateChips() {
  const bool shown = ChatInputRules::showsChips(chat_.messages(), chat_.suggestionPrompts());
  auto* area = static_cast<QScrollArea*>(chips_);
  if (shown && !area->widget()) {
    area->setFrameShape(QFrame::NoFrame);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(area);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(8);
    for (const QJsonValue& v : chat_.suggestionPrompts()) {
      const QJsonObject entry = v.toObject();
      auto* chip = new QPushButton(entry.value(QStringLiteral("title")).toString(), holder);
      chip->setObjectName(QStringLiteral("chatChip"));
      chip->setCursor(Qt::PointingHandCursor);
      // The chip shows the title but sends the prompt; an entry without a prompt is only logged.
      // The entry is copied because the loop's own is gone by the time of the click.
      connect(chip, &QPushButton::clicked, this, [this, entry] {
        logger().info(QStringLiteral("Suggestion chip tapped: ") + entry.value(QStringLiteral("title")).toString());
        if (entry.contains(QStringLiteral("prompt"))) chat_.sendChatMessage(entry.value(QStringLiteral("prompt")).toString());
      });
      row->addWidget(chip);
    }
    row->addStretch(1);
    area->setWidget(holder);
    area->setWidgetResizable(true);
    area->viewport()->setAutoFillBackground(false);
    holder->setAutoFillBackground(false);
  } else if (!shown && area->widget()) {
    delete area->takeWidget();
  }
  if (area->widget()) {
    const auto& colors = ThemeController::current().colors;
    area->widget()->setStyleSheet(QStringLiteral("#chatChip{border:1px solid %1;border-radius:15px;padding:7px 14px;"
                                                 "background:%2;color:%3;}#chatChip:pressed{background:%4;}")
                                      .arg(colors.hintBorder.name(QColor::HexArgb), colors.chipFill.name(QColor::HexArgb), colors.chipText.name(QColor::HexArgb),
                                           colors.chipFillSelected.name(QColor::HexArgb)));
  }
  chips_->setVisible(shown);
  placeOverlays();
}

// Applies what the rules decided. The right-hand side shows one control at a time, except that
// micAndNewChat shows the mic and the plus together.
void ChatInterfaceView::updateBar() {
  const ChatInputRules::Bar b = bar();
  field_->setEnabled(b.fieldEnabled);
  field_->setHint(b.hint);
  using RB = ChatInputRules::RightButton;
  shown_ = b.button;
  stop_->setVisible(b.button == RB::stop);
  spinner_->setVisible(b.button == RB::spinner);
  send_->setVisible(b.button == RB::send);
  if (mic_) mic_->setVisible(b.button == RB::mic || b.button == RB::micAndNewChat);
  newChat_->setVisible(b.button == RB::micAndNewChat);
}

// Reads the chat's state once, so a menu is good for one opening; the caller sets it to delete
// itself on closing.
QMenu* ChatInterfaceView::buildSettingsMenu() {
  auto* menu = new ContextMenu(this);
  menu->setObjectName(QStringLiteral("chatSettingsMenu"));
  if (hasVideo()) {
    auto* rowWidget = new QWidget(menu);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(12, 6, 12, 6);
    row->addWidget(new QLabel(QStringLiteral("Video Analyzer"), rowWidget));
    auto* info = new QToolButton(rowWidget);
    info->setObjectName(QStringLiteral("videoAnalyzerInfo"));
    info->setAutoRaise(true);
    info->setIcon(QIcon(glyphPixmap(Glyph::info, 16, ThemeController::current().colors.icon)));
    row->addWidget(info);
    row->addStretch(1);
    auto* toggle = new SettingsSwitch(rowWidget);
    toggle->setObjectName(QStringLiteral("videoAnalyzerSwitch"));
    toggle->setCheckable(true);
    // Set before the toggled handler is connected below, so that showing the present state doesn't
    // count as a switch by the user.
    toggle->setChecked(chat_.videoAnalyzerOn());
    row->addWidget(toggle);
    // The handlers are tied to the view, not the menu, so they check that the menu still exists
    // before closing it.
    QPointer<QMenu> guard(menu);
    connect(info, &QToolButton::clicked, this, [this, guard] {
      if (guard) guard->close();
      alert(QStringLiteral("Video Analyzer"),
            QStringLiteral("The video analyzer watches every frame of your video and analyzes the visual content. It "
                           "can identify colors, extract text from the screen, and determine which frames are most "
                           "important for screenshots. This feature is perfect for capturing key visual information "
                           "from your videos."));
    });
    connect(toggle, &QAbstractButton::toggled, this, [this, guard](bool on) {
      // The menu closes first so that a "too long" alert doesn't come up beneath an open popup.
      if (guard) guard->close();
      handleVideoModeToggle(on);
    });
    auto* action = new QWidgetAction(menu);
    action->setObjectName(QStringLiteral("videoAnalyzer"));
    action->setDefaultWidget(rowWidget);
    menu->addAction(action);
    menu->addSeparator();
  }
  const int added = int(chat_.addedFileIds().size());
  QAction* files = menu->addAction(added > 0 ? QStringLiteral("Add Files  (%1)").arg(added) : QStringLiteral("Add Files"));
  files->setData(QStringLiteral("add_files"));
  connect(files, &QAction::triggered, this, [this] { showFilePicker(); });
  menu->addSeparator();
  QAction* language = menu->addAction(QStringLiteral("Output Language\n%1  \u203A")
                                          .arg(OutputLanguageUtils::getLanguageName(outputLanguage_)));
  language->setIcon(QIcon(glyphPixmap(Glyph::language, 16, ThemeController::current().colors.icon)));
  language->setData(QStringLiteral("language"));
  connect(language, &QAction::triggered, this, [this] { showLanguageDialog(); });
  return menu;
}

// Switching off needs no check. A refused switch leaves the chat's flag as it was, and since the
// menu is rebuilt at each opening, its switch shows the true state next time.
bool ChatInterfaceView::handleVideoModeToggle(bool on) {
  if (on && !ChatInputRules::videoAnalyzerAllowed(durationSeconds())) {
    alert(QStringLiteral("Video Too Long"),
          QStringLiteral("Video analyzer is not available for videos longer than 50 minutes."));
    return false;
  }
  chat_.setVideoAnalyzerOn(on);
  return true;
}

void ChatInterfaceView::showFilePicker() {
  AddFilesPicker::Args args;
  const QString& recordingId = deps_.recordingId;
  // The recording itself is passed as selected and as locked, ahead of the files added so far.
  args.selectedIds = QStringList{recordingId} + chat_.addedFileIds();
  args.lockedFileIds = QStringList{recordingId};
  QPointer<ChatInterfaceView> self(this);
  args.onSelectionChanged = [self](const QStringList& ids) {
    if (self) self->applyPicked(ids);
  };
  AddFilesPicker::Sources sources;
  sources.library = deps_.library;
  sources.teamId = deps_.teamId ? deps_.teamId() : QString();
  sources.api = chat_.api();
  AddFilesSheet::show(this, std::move(args), sources);
}

// The picker was opened with the recording among its selected ids, so the recording's id goes into
// the merge along with the old and the new list.
void ChatInterfaceView::applyPicked(const QStringList& received) {
  const QString& recordingId = deps_.recordingId;
  chat_.setAddedFileIds(ChatInputRules::mergePicked(chat_.addedFileIds(), received, recordingId));
}

// With no settings provider the fetch stays empty and the preferences are null, leaving the choice
// to the fallback. An empty code keeps the present language; an exception sets "en".
QCoro::Task<> ChatInterfaceView::loadOutputLanguage() {
  QPointer<ChatInterfaceView> self(this);
  SettingsProvider* settings = deps_.settings;
  OutputLanguageUtils::SettingsFetch fetch;
  if (settings) fetch = [settings]() { return settings->fetchOutputLanguage(); };
  try {
    auto getOutputLanguageWithFallbackCall =
        OutputLanguageUtils::getOutputLanguageWithFallback(fetch, settings ? &settings->preferences() : nullptr);
    const QString code = co_await getOutputLanguageWithFallbackCall;
    if (self && !code.isEmpty()) self->outputLanguage_ = code;
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Failed to load output language: ") + QString::fromUtf8(e.what()));
    if (self) self->outputLanguage_ = QStringLiteral("en");
  }
}

// The code is taken by value because the coroutine goes on after the caller's string may be gone.
// The language shown changes only after the save, so a failed one keeps the old choice.
QCoro::Task<> ChatInterfaceView::updateOutputLanguage(QString code) {
  QPointer<ChatInterfaceView> self(this);
  try {
    // The provider can disappear during the save, so it is tested again afterwards. Without a
    // provider nothing is saved and the choice holds for this view alone.
    if (QPointer<SettingsProvider> settings = deps_.settings) {
      // The holder reports a failed save through its status, never by raising.
      auto saving = settings->updateOutputLanguage(code);
      co_await saving;
      if (!settings || settings->status() == SettingsStatus::failed) {
        // Turns a failed status into an exception so that both kinds of failure end in the one
        // handler below.
        throw std::runtime_error("the output language was not saved");
      }
    }
    if (!self || !chat_.isStillShown()) co_return;
    outputLanguage_ = code;
    showToast(this, QStringLiteral("Output language updated to ") + OutputLanguageUtils::getLanguageName(code));
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Failed to update output language: ") + QString::fromUtf8(e.what()));
    if (self && chat_.isStillShown()) {
      ToastOptions options;
      options.isError = true;
      showToast(this, QStringLiteral("Failed to update language"), options);
    }
  }
}

void ChatInterfaceView::showLanguageDialog() {
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("languageList"));
  list->setFrameShape(QFrame::NoFrame);
  list->setMouseTracking(true);  // the row under the pointer is highlighted
  list->setStyleSheet(QStringLiteral("QListWidget::item{padding:8px 6px;border-radius:6px;}"
                                     "QListWidget::item:hover{background:%1;}")
                          .arg(ThemeController::current().colors.iconButtonHover.name(QColor::HexArgb)));
  for (const OutputLanguage& language : OutputLanguageUtils::getSupportedLanguages()) {
    auto* row = new QListWidgetItem(language.name, list);
    // The row shows the name but carries the code, which is what the dialog returns.
    row->setData(Qt::UserRole, language.code);
    if (language.code == outputLanguage_) {
      row->setIcon(QIcon(glyphPixmap(Glyph::check, 16, ThemeController::current().colors.primary)));
    }
  }
  // Tall enough for all rows up to 500: ten rows of 30 give 308, while twenty would give 608 and
  // are cut to 500, leaving the list to scroll.
  list->setMinimumHeight(std::min(500, list->sizeHintForRow(0) * int(list->count()) + 8));
  QPointer<ChatInterfaceView> self(this);
  connect(list, &QListWidget::itemClicked, list, [list](QListWidgetItem* row) {
    DialogRoute::pop(list, row->data(Qt::UserRole));
  });
  // The view and the list are parameters, not captures: a coroutine copies its parameters into its
  // frame, while captures would die with this temporary lambda at the end of the statement, before
  // the dialog is answered.
  [](QPointer<ChatInterfaceView> view, QWidget* content) -> QCoro::Task<> {
    const QString title = QStringLiteral("Select Output Language");
    const QList<QWidget*> noActions;
    auto showCall = DesktopModal::show(view, title, content, noActions);
    const QVariant picked = co_await showCall;
    // An invalid result means that the dialog was closed without a choice.
    if (view && picked.isValid()) {
      auto updateOutputLanguageCall = view->updateOutputLanguage(picked.toString());
      co_await updateOutputLanguageCall;
    }
  }(self, list);
}

QCoro::Task<> ChatInterfaceView::showClearChatDialog() {
  if (!chat_.isStillShown()) co_return;
  auto* text = new QLabel(QStringLiteral("This will permanently delete your entire conversation history. This action "
                                         "cannot be undone."));
  text->setWordWrap(true);
  // "Keep" is the quiet default; a tap outside the card closes like it.
  auto* keep = new DesktopModalCancelButton;
  keep->setText(QStringLiteral("Keep"));
  keep->setObjectName(QStringLiteral("keep"));
  auto* clear = new DesktopModalActionButton(QStringLiteral("Clear"));
  clear->setObjectName(QStringLiteral("clear"));
  clear->setDestructive(true);
  clear->setOnPressed([clear] { DialogRoute::pop(clear, true); });
  QPointer<ChatInterfaceView> self(this);
  const QString title = QStringLiteral("Clear chat history?");
  const QList<QWidget*> actions{keep, clear};
  auto showCall = DesktopModal::show(this, title, text, actions);
  const QVariant answer = co_await showCall;
  // A dialog closed without a result gives an invalid QVariant, which reads as false and clears
  // nothing. View and chat are checked again because either may have gone while the dialog was
  // open.
  if (self && answer.toBool() && chat_.isStillShown()) {
    auto clearChatHistoryCall = chat_.clearChatHistory();
    co_await clearChatHistoryCall;
  }
}

// Doesn't wait for the answer: the caller goes on while the dialog is open.
void ChatInterfaceView::alert(const QString& title, const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  auto* ok = new DesktopModalActionButton(QStringLiteral("OK"));
  ok->setOnPressed([ok] { DialogRoute::pop(ok, true); });
  DesktopModal::show(this, title, label, {ok});
}

// A press that reaches the view itself takes the focus from the field.
void ChatInterfaceView::mousePressEvent(QMouseEvent* event) {
  field_->clearFocus();
  QWidget::mousePressEvent(event);
}

// Question bubbles take their width from the view, so they have to be told of each change.
void ChatInterfaceView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (QWidget* item : std::as_const(items_)) {
    if (auto* question = qobject_cast<ChatQuestionBubble*>(item)) question->setViewWidth(width());
  }
  placeOverlays();
}

// Grows by the same amount as the field, which keeps the margins around it: three lines with a
// spacing of 18 give 64 + 36 = 100.
int ChatInterfaceView::barHeight() const {
  return kBarHeight + (field_->shownLines() - 1) * field_->fontMetrics().lineSpacing();
}

void ChatInterfaceView::placeOverlays() {
  // A field on two lines raises the bar; what lies above it moves up as much.
  const int bar = barHeight();
  const int grown = bar - kBarHeight;
  // The list covers the whole view and runs beneath the bar; the bottom margin set next lets the
  // last message scroll clear of it.
  list_->setGeometry(rect());
  column_->setContentsMargins(16, 16, 16, kListTailSpace + bar - 72);
  bar_->setGeometry(0, height() - bar, width(), bar);
  // In a view 600 high with a bar of 100, `grown` is 36 and the strip runs from 432 to 484, still
  // 16 above the bar.
  chips_->setGeometry(0, height() - kChipsAboveBottom - grown - kChipsHeight, width(), kChipsHeight);
  // The constructor's first applyTheme() gets here through updateChips() before the label is made.
  if (failure_) {
    failure_->setGeometry(16, height() - bar - kFailureHeight, width() - 32, kFailureHeight);
    failure_->raise();
  }
  // The widget raised last lies on top, so the bar covers the chips, and the chips cover the
  // failure line.
  chips_->raise();
  bar_->raise();
}

}  // namespace app

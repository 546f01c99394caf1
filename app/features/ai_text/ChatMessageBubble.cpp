/*
 * Shows one chat message, either as the user's plain-text bubble or as an answer with Markdown
 * body, note, typing indicator and action row. build() creates the widgets for one of the two
 * kinds once; later changes go through args_ and refresh(), which sets texts and visibility.
 * Hovering drives the fade of the action row, and both the copy button and a long press end in
 * copy(). Code shared by both kinds tests the widget pointers, since a bubble has only its own
 * kind's.
 */
#include "features/ai_text/ChatMessageBubble.h"

#include "features/ai_text/AnswerLinks.h"
#include "features/ai_text/AnswerNote.h"
#include "features/ai_text/StreamingMarkdownBody.h"
#include "features/ai_text/TextFormatter.h"
#include "features/ai_text/TypingIndicator.h"
#include "widgets/detail_kit/HapticFeedback.h"
#include "utils/Clock.h"
#include "widgets/ClipboardUtils.h"
#include "widgets/Glyph.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace app {
namespace {

constexpr int kBubbleRadius = 16;
constexpr int kBubbleTailRadius = 4;
constexpr int kBubblePadH = 12;
constexpr int kBubblePadV = 8;

}  // namespace

ChatMessageBubble::ChatMessageBubble(Args args, QWidget* parent) : QWidget(parent), args_(std::move(args)) {
  setObjectName(isUser() ? QStringLiteral("userMessage") : QStringLiteral("assistantMessage"));
  setAttribute(Qt::WA_Hover);
  // As tall as the message: a conversation column gives spare height to no bubble.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  build();
  // The fade works on the row's opacity and not its visibility, so hovering does not change the
  // bubble's height.
  fade_.setOnTick([this] {
    if (rowOpacity_) rowOpacity_->setOpacity(fade_.value());
  });
  // Palettes and the icon pixmap hold colors fixed when they were set, so they are renewed here.
  // The bubble's fill is read from the theme on each paint and needs only update().
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] {
    if (userText_) userText_->setPalette(ThemeController::instance().palette());
    if (note_) styleNote();
    if (copyButton_) {
      copyButton_->setIcon(
          QIcon(glyphPixmap(Glyph::copy, 16, ThemeController::current().colors.icon, devicePixelRatioF())));
    }
    update();
  });
  refresh();
  // Sets the starting opacity directly, with no animation for a new bubble.
  fade_.setValue(actionRowTarget());
}

ChatMessageBubble::~ChatMessageBubble() = default;

void ChatMessageBubble::build() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(6);
  if (isUser()) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    userBubble_ = new QWidget(this);
    userBubble_->setObjectName(QStringLiteral("userBubble"));
    auto* inside = new QVBoxLayout(userBubble_);
    inside->setContentsMargins(kBubblePadH, kBubblePadV, kBubblePadH, kBubblePadV);
    userText_ = new QLabel(userBubble_);
    userText_->setObjectName(QStringLiteral("userText"));
    userText_->setTextFormat(Qt::PlainText);
    userText_->setWordWrap(true);
    userText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    userText_->setFont(ThemeController::current().text.bodyMedium.font());
    // A label with selectable text takes mouse presses itself, so without the filter a long press
    // on the words would not reach this widget.
    userText_->installEventFilter(this);
    inside->addWidget(userText_);
    userBubble_->setMaximumWidth(520);
    row->addWidget(userBubble_, 0, Qt::AlignRight);
    column->addLayout(row);
    return;
  }
  // An answer is laid out from the top left and paints nothing itself: as
  // it grows it repaints what it adds, not everything in sight again.
  setAttribute(Qt::WA_StaticContents);
  body_ = new StreamingMarkdownBody(this);
  body_->setSelectable(true);
  // Mouse events on the body arrive at its viewport, so the filter goes there and not on the body.
  body_->viewport()->installEventFilter(this);
  // The handler is looked up at the moment of the tap; an empty target or an unset handler makes
  // the tap do nothing.
  body_->setLinkTap([this](const QString&, const QString& target, const QString&) {
    if (!target.isEmpty() && args_.onLinkTap) args_.onLinkTap(target);
  });
  column->addWidget(body_);
  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("answerNote"));
  note_->setWordWrap(true);
  note_->setTextFormat(Qt::PlainText);  // a service's text is never markup
  note_->hide();
  styleNote();
  column->addWidget(note_);
  typing_ = new TypingIndicator(this);
  column->addWidget(typing_, 0, Qt::AlignLeft);

  actionRow_ = new QWidget(this);
  actionRow_->setObjectName(QStringLiteral("messageActions"));
  auto* row = new QHBoxLayout(actionRow_);
  // Kept so that setSources() can insert into the row later.
  actionRowLayout_ = row;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  copyButton_ = new QToolButton(actionRow_);
  copyButton_->setObjectName(QStringLiteral("copyMessage"));
  copyButton_->setAutoRaise(true);
  copyButton_->setToolTip(QStringLiteral("Copy"));
  copyButton_->setIconSize(QSize(16, 16));
  copyButton_->setIcon(QIcon(glyphPixmap(Glyph::copy, 16, ThemeController::current().colors.icon, devicePixelRatioF())));
  connect(copyButton_, &QToolButton::clicked, this, [this] { copy(); });
  row->addWidget(copyButton_);
  // Adding a widget to a layout makes it a child of the layout's widget, so the bubble owns the
  // sources views from here on.
  if (args_.sourcesView) row->addWidget(args_.sourcesView);
  row->addStretch(1);
  rowOpacity_ = new QGraphicsOpacityEffect(actionRow_);
  actionRow_->setGraphicsEffect(rowOpacity_);
  column->addWidget(actionRow_);
  if (args_.expandedSources) column->addWidget(args_.expandedSources);
}

void ChatMessageBubble::setMessage(const Message& message, bool streaming) {
  // Must be worked out before args_ is overwritten, since it compares the old streaming state with
  // the new one.
  const bool finished = args_.streaming && !streaming;
  args_.message = message;
  args_.streaming = streaming;
  refresh();
  // Runs only on the step from streaming to finished, and after refresh(), so the body already has
  // the last piece of text.
  if (finished && body_) body_->flush();
  // An answer can complete while the pointer already rests on it; no hover event would come then
  // to fade the row in.
  animateRow();
}

// Takes ownership of both widgets in every case. They are accepted once and only for an answer;
// otherwise they are deleted here, so the caller must not use them after the call.
void ChatMessageBubble::setSources(QWidget* sourcesView, QWidget* expandedSources) {
  if (isUser() || args_.sourcesView || args_.expandedSources) {
    delete sourcesView;
    delete expandedSources;
    return;
  }
  args_.sourcesView = sourcesView;
  args_.expandedSources = expandedSources;
  // After the copy button, before the row's stretch; the expanded part last.
  if (sourcesView) actionRowLayout_->insertWidget(1, sourcesView);
  if (expandedSources) static_cast<QVBoxLayout*>(layout())->addWidget(expandedSources);
  // The row's visibility depends on whether there is a sources view, so it has to be worked out
  // again.
  refresh();
}

// Compares with the present value, so a fade caught halfway turns round: at 0.4 with target 0 it
// reverses. At the target nothing starts.
void ChatMessageBubble::animateRow() {
  if (actionRowTarget() > fade_.value()) fade_.forward();
  else if (actionRowTarget() < fade_.value()) fade_.reverse();
}

// These checks use isHidden(), which tells the widget's own state; isVisible() would be false for
// as long as the window is not shown.
bool ChatMessageBubble::showsTypingIndicator() const { return typing_ && !typing_->isHidden(); }
bool ChatMessageBubble::showsBody() const { return body_ && !body_->isHidden(); }
bool ChatMessageBubble::showsCopyIcon() const { return copyButton_ && !copyButton_->isHidden(); }
bool ChatMessageBubble::showsActionRow() const { return actionRow_ && !actionRow_->isHidden(); }

QString ChatMessageBubble::shownNote() const { return note_ && !note_->isHidden() ? note_->text() : QString(); }

void ChatMessageBubble::styleNote() {
  QPalette p = ThemeController::instance().palette();
  p.setColor(QPalette::WindowText, Theme::faded(ThemeController::current().colors.text, 0.6));
  note_->setPalette(p);
  QFont italic = ThemeController::current().text.bodyMedium.font();
  italic.setItalic(true);
  note_->setFont(italic);
}

// Only a finished answer with text can show its row; while streaming the target stays 0 even under
// the pointer.
qreal ChatMessageBubble::actionRowTarget() const {
  const bool complete = !args_.streaming && !args_.message.content.isEmpty();
  return complete && hovered_ ? 1.0 : 0.0;
}

QString ChatMessageBubble::shownMarkdown() const { return AnswerLinks::rewriteAnswerLinks(args_.message.content); }

// An answer is copied from its original Markdown, not from the text with arrow links that is on
// screen.
QString ChatMessageBubble::copyText() const {
  return isUser() ? args_.message.content : TextFormatter::markdownToFormattedText(args_.message.content);
}

void ChatMessageBubble::refresh() {
  if (isUser()) {
    userText_->setText(args_.message.content);
    return;
  }
  const bool empty = args_.message.content.isEmpty();
  const bool complete = !args_.streaming && !empty;
  // The body is hidden only while an answer has yet to produce its first text; the typing
  // indicator stands in for it.
  body_->setHidden(empty && args_.streaming);
  // The link rewrite passes only the lines added since the last piece.
  if (!body_->isHidden()) {
    const QString& shown = shown_.run(args_.message.content);
    // keptOutput() counts from the output of the previous run, so each run of shown_ must be
    // followed by setMarkdown(); a run in between would make the count wrong for what the body
    // holds.
    body_->setMarkdown(shown, shown_.keptOutput());
  }
  typing_->setVisible(args_.streaming);
  // While streaming there is no note, so an answer that is still empty is not reported as missing.
  const QString note = args_.streaming ? QString() : AnswerNote::text(args_.message.content, args_.message.cut, args_.message.failure);
  if (note_->text() != note) note_->setText(note);
  note_->setVisible(!note.isEmpty());
  copyButton_->setVisible(complete);
  // A sources view keeps the row in the layout even before the answer is complete; the copy button
  // waits for the whole text.
  actionRow_->setVisible(complete || args_.sourcesView);
}

void ChatMessageBubble::copy() {
  HapticFeedback::mediumImpact();
  // Not awaited: the toast does not wait for, or depend on, the clipboard.
  [[maybe_unused]] auto written = ClipboardUtils::copyToClipboard(copyText());
  ToastOptions options;
  options.icon = Glyph::checkCircle;
  showToast(this, QStringLiteral("Copied to clipboard"), options);
}

void ChatMessageBubble::setHovered(bool hovered) {
  // Repeated events with the same state must not restart the fade or cause a repaint.
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  animateRow();
  update();
}

void ChatMessageBubble::enterEvent(QEnterEvent* event) {
  setHovered(true);
  QWidget::enterEvent(event);
}

void ChatMessageBubble::leaveEvent(QEvent* event) {
  setHovered(false);
  // A press held while the pointer leaves the bubble no longer counts as a long press.
  longPress_.cancel();
  QWidget::leaveEvent(event);
}

// Reached from mousePressEvent() for the bare bubble and from eventFilter() for its text. The
// pending call is kept in longPress_ so that a release, a drag or leaving can cancel it before
// kLongPressMs is up.
void ChatMessageBubble::startLongPress() {
  longPress_ = Clock::current().singleShot(std::chrono::milliseconds(kLongPressMs), [this] { copy(); });
}

void ChatMessageBubble::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) startLongPress();
  QWidget::mousePressEvent(event);
}

void ChatMessageBubble::mouseReleaseEvent(QMouseEvent* event) {
  longPress_.cancel();
  QWidget::mouseReleaseEvent(event);
}

bool ChatMessageBubble::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) startLongPress();
      break;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
      // Movement with a button held is a text selection and ends the long press; movement without
      // a button does not matter.
      if (event->type() == QEvent::MouseButtonRelease || static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton) {
        longPress_.cancel();
      }
      break;
    default: break;
  }
  // The event is only observed: the base result lets the text widget go on to handle selection and
  // links.
  return QWidget::eventFilter(watched, event);
}

void ChatMessageBubble::paintEvent(QPaintEvent*) {
  // Only a user's message has a painted background, drawn beneath the label inside it.
  if (!userBubble_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(userBubble_->geometry());
  // Every corner round but the bottom-right one, which points at the sender.
  QPainterPath path;
  path.moveTo(r.left() + kBubbleRadius, r.top());
  // Angles are in degrees, counterclockwise from three o'clock, so 90 with a sweep of -90 runs
  // clockwise from the top to the right. arcTo() first draws a line to the start of its arc, which
  // gives the straight edges without separate calls. Each box is twice the radius wide: 32 for the
  // round corners, 8 for the tail.
  path.arcTo(QRectF(r.right() - 2 * kBubbleRadius, r.top(), 2 * kBubbleRadius, 2 * kBubbleRadius), 90, -90);
  path.arcTo(QRectF(r.right() - 2 * kBubbleTailRadius, r.bottom() - 2 * kBubbleTailRadius, 2 * kBubbleTailRadius,
                    2 * kBubbleTailRadius), 0, -90);
  path.arcTo(QRectF(r.left(), r.bottom() - 2 * kBubbleRadius, 2 * kBubbleRadius, 2 * kBubbleRadius), 270, -90);
  path.arcTo(QRectF(r.left(), r.top(), 2 * kBubbleRadius, 2 * kBubbleRadius), 180, -90);
  path.closeSubpath();
  painter.fillPath(path, ThemeController::current().colors.chipFill);
}

}  // namespace app

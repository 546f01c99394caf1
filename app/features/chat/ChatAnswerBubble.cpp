/*
 * Draws one chat answer from a Markdown body, a note for cut answers and a copy button that fades
 * with hovering. New text arrives through setMessage() or setStreamingText(), and both end in
 * render(), which decides whether to refresh now or a little later. refresh() hands the text to
 * the body through push() and then brings the note and button in line with the state. The
 * constructor ends with the same refresh(), so a new bubble is complete at once.
 */
#include "features/chat/ChatAnswerBubble.h"

#include "features/ai_text/StreamingMarkdownBody.h"
#include "features/chat/ChatTimestampLinks.h"
#include "widgets/detail_kit/HapticFeedback.h"
#include "widgets/ClipboardUtils.h"
#include "widgets/Glyph.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace app {

ChatAnswerBubble::ChatAnswerBubble(QJsonObject message, bool streaming,
                                   std::function<void(const QString& target)> onTimestampTap, QWidget* parent)
    : QWidget(parent), streaming_(streaming), onTimestampTap_(std::move(onTimestampTap)) {
  take(message);
  setObjectName(QStringLiteral("chatAnswer"));
  setAttribute(Qt::WA_Hover);
  // Laid out from the top left and painting nothing itself: an answer that
  // grows repaints what it adds, not everything in sight again.
  setAttribute(Qt::WA_StaticContents);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(0);
  body_ = makeBody();
  body_->setObjectName(QStringLiteral("chatAnswerBody"));
  column->addWidget(body_);
  auto* cutNote = new QLabel(QString::fromLatin1(kCutNote), this);
  cutNote->setObjectName(QStringLiteral("chatAnswerCut"));
  cutNote_ = cutNote;
  column->addWidget(cutNote_);

  copyButton_ = new QToolButton(this);
  copyButton_->setObjectName(QStringLiteral("chatAnswerCopy"));
  copyButton_->setAutoRaise(true);
  copyButton_->setToolTip(QStringLiteral("Copy"));
  copyButton_->setIconSize(QSize(16, 16));
  // The theme colour is baked into the pixmap, so the icon has to be made again whenever the theme
  // changes.
  const auto paintIcon = [this] {
    copyButton_->setIcon(QIcon(glyphPixmap(Glyph::copy, 16, ThemeController::current().colors.icon, devicePixelRatioF())));
  };
  paintIcon();
  connect(&ThemeController::instance(), &ThemeController::changed, this, paintIcon);
  connect(copyButton_, &QToolButton::clicked, this, [this] { copy(); });
  copyOpacity_ = new QGraphicsOpacityEffect(copyButton_);
  copyButton_->setGraphicsEffect(copyOpacity_);
  fade_.setOnTick([this] { copyOpacity_->setOpacity(fade_.value()); });
  fade_.setValue(0.0);
  column->addWidget(copyButton_, 0, Qt::AlignLeft);
  refresh();
}

StreamingMarkdownBody* ChatAnswerBubble::makeBody() {
  auto* body = new StreamingMarkdownBody(this);
  body->setSelectable(true);
  body->setLinkTap([this](const QString&, const QString& target, const QString&) {
    // The callback may be empty; time links then do nothing, like other links.
    if (ChatTimestampLinks::isTimestampLink(target) && onTimestampTap_) onTimestampTap_(target);
  });
  return body;
}

QString ChatAnswerBubble::renderedMarkdown() const { return body_->markdown(); }

// Missing fields are harmless: without "message" the text is empty, and without "cut" the answer
// counts as whole.
void ChatAnswerBubble::take(const QJsonObject& message) {
  text_ = message.value(QStringLiteral("message")).toString();
  cut_ = message.value(QStringLiteral("cut")).toBool();
}

// Runs the link pass over the whole current text, so while a push is waiting it can be ahead of
// renderedMarkdown(), which returns what the body was last given.
QString ChatAnswerBubble::shownMarkdown() const { return ChatTimestampLinks::processTimestampLinks(text()); }

// isHidden() reflects only what was set on the button itself, so the answer is right even before
// the bubble is on screen; isVisible() would also depend on its parents.
bool ChatAnswerBubble::showsCopyIcon() const { return !copyButton_->isHidden(); }

qreal ChatAnswerBubble::copyIconTarget() const { return showsCopyIcon() && hovered_ ? 1.0 : 0.0; }

void ChatAnswerBubble::setMessage(QJsonObject message, bool streaming) {
  take(message);
  render(streaming);
}

void ChatAnswerBubble::setStreamingText(const QString& soFar) {
  // Relies on `soFar` starting with the text already held. With "Hel" held and "Hello" coming in,
  // only "lo" is appended; an equal length appends nothing. A shorter text means a new start and
  // replaces the old one.
  if (soFar.size() >= text_.size()) {
    text_.append(QStringView(soFar).mid(text_.size()));
  } else {
    text_ = QString(soFar.constData(), soFar.size());  // not shared: the chat's copy keeps growing
  }
  cut_ = false;
  render(true);
}

void ChatAnswerBubble::render(bool streaming) {
  // True only on the step from streaming to complete, so the body is flushed once per stream and
  // not on later updates of a finished answer.
  const bool finished = streaming_ && !streaming;
  streaming_ = streaming;
  if (!streaming_) {
    refresh();
    if (finished) body_->flush();
    return;
  }
  // Each push costs a render of the open end: a fast stream is thinned to
  // a few pushes a second instead of one per chunk.
  const qint64 now = Clock::current().now().toMSecsSinceEpoch();
  // Time left until the next push is due. With the last push at 1000 and an interval of 34, a
  // chunk at 1010 waits 24 ms, while one at 1040 gives -6 and is pushed at once.
  const qint64 wait = lastPushMs_ < 0 ? 0 : lastPushMs_ + kStreamRenderMs - now;
  if (wait <= 0) {
    refresh();
  } else if (!pending_.isActive()) {
    pending_ = Clock::current().singleShot(std::chrono::milliseconds(wait), [this] { refresh(); });
  }
}

void ChatAnswerBubble::refresh() {
  // This refresh covers what the waiting one would have shown, so the timer is dropped to avoid a
  // needless second push.
  pending_.cancel();
  push();
  copyButton_->setVisible(!streaming_ && !text().isEmpty());
  cutNote_->setVisible(cut_ && !streaming_);
  // Must follow the visibility change: the fade target depends on whether the button is shown. If
  // the answer completes under a resting pointer, this is what starts the fade-in.
  setHovered(hovered_);
}

void ChatAnswerBubble::push() {
  lastPushMs_ = Clock::current().now().toMSecsSinceEpoch();
  ++pushes_;
  // The link passes run over the lines added since the last push; the view
  // renders again only its open end.
  const QString& shown = shown_.run(text_);
  body_->setMarkdown(shown, shown_.keptOutput());
}

void ChatAnswerBubble::setHovered(bool hovered) {
  hovered_ = hovered;
  // Compares with the current opacity, not the previous hover state. If the pointer leaves when
  // the fade has reached 0.4, the target 0 is lower and the fade reverses; at the target nothing
  // runs.
  if (copyIconTarget() > fade_.value()) fade_.forward();
  else if (copyIconTarget() < fade_.value()) fade_.reverse();
}

void ChatAnswerBubble::copy() {
  HapticFeedback::mediumImpact();
  // Not awaited: the toast does not wait for the clipboard.
  [[maybe_unused]] auto written = ClipboardUtils::copyToClipboard(text());
  ToastOptions options;
  options.icon = Glyph::checkCircle;
  showToast(this, QStringLiteral("Copied to clipboard"), options);
}

void ChatAnswerBubble::enterEvent(QEnterEvent* event) {
  setHovered(true);
  QWidget::enterEvent(event);
}

void ChatAnswerBubble::leaveEvent(QEvent* event) {
  setHovered(false);
  QWidget::leaveEvent(event);
}

}  // namespace app

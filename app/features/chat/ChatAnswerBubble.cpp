#include "features/chat/ChatAnswerBubble.h"

#include "features/ai_text/StreamingMarkdownBody.h"
#include "features/chat/ChatTimestampLinks.h"
#include "features/detail/HapticFeedback.h"
#include "widgets/ClipboardUtils.h"
#include "widgets/Glyph.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace app {

ChatAnswerBubble::ChatAnswerBubble(QJsonObject message, bool streaming,
                                   std::function<void(const QString& target)> onTimestampTap, QWidget* parent)
    : QWidget(parent), message_(std::move(message)), streaming_(streaming), onTimestampTap_(std::move(onTimestampTap)) {
  setObjectName(QStringLiteral("chatAnswer"));
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(4);
  body_ = new StreamingMarkdownBody(this);
  body_->setObjectName(QStringLiteral("chatAnswerBody"));
  body_->setSelectable(true);
  body_->setLinkTap([this](const QString&, const QString& target, const QString&) {
    if (ChatTimestampLinks::isTimestampLink(target) && onTimestampTap_) onTimestampTap_(target);
  });
  column->addWidget(body_);

  copyButton_ = new QToolButton(this);
  copyButton_->setObjectName(QStringLiteral("chatAnswerCopy"));
  copyButton_->setAutoRaise(true);
  copyButton_->setToolTip(QStringLiteral("Copy"));
  copyButton_->setIconSize(QSize(16, 16));
  copyButton_->setIcon(QIcon(glyphPixmap(Glyph::copy, 16, ThemeController::current().colors.icon, devicePixelRatioF())));
  connect(copyButton_, &QToolButton::clicked, this, [this] { copy(); });
  copyOpacity_ = new QGraphicsOpacityEffect(copyButton_);
  copyButton_->setGraphicsEffect(copyOpacity_);
  fade_.setOnTick([this] { copyOpacity_->setOpacity(fade_.value()); });
  fade_.setValue(0.0);
  column->addWidget(copyButton_, 0, Qt::AlignLeft);
  refresh();
}

QString ChatAnswerBubble::text() const { return message_.value(QStringLiteral("message")).toString(); }

QString ChatAnswerBubble::shownMarkdown() const { return ChatTimestampLinks::processTimestampLinks(text()); }

bool ChatAnswerBubble::showsCopyIcon() const { return !copyButton_->isHidden(); }

qreal ChatAnswerBubble::copyIconTarget() const { return showsCopyIcon() && hovered_ ? 1.0 : 0.0; }

void ChatAnswerBubble::setMessage(QJsonObject message, bool streaming) {
  const bool finished = streaming_ && !streaming;
  message_ = std::move(message);
  streaming_ = streaming;
  if (!streaming_) {
    refresh();
    if (finished) body_->flush();
    return;
  }
  // The link passes run over the whole text each time: a fast stream is
  // thinned to a few pushes a second instead of one per chunk.
  const qint64 now = Clock::current().now().toMSecsSinceEpoch();
  const qint64 wait = lastPushMs_ < 0 ? 0 : lastPushMs_ + kStreamRenderMs - now;
  if (wait <= 0) {
    refresh();
  } else if (!pending_.isActive()) {
    pending_ = Clock::current().singleShot(std::chrono::milliseconds(wait), [this] { refresh(); });
  }
}

void ChatAnswerBubble::refresh() {
  pending_.cancel();
  push();
  copyButton_->setVisible(!streaming_ && !text().isEmpty());
  setHovered(hovered_);
}

void ChatAnswerBubble::push() {
  lastPushMs_ = Clock::current().now().toMSecsSinceEpoch();
  ++pushes_;
  body_->setMarkdown(shownMarkdown());
}

void ChatAnswerBubble::setHovered(bool hovered) {
  hovered_ = hovered;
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

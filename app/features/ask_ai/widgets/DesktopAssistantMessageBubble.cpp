#include "features/ask_ai/widgets/DesktopAssistantMessageBubble.h"

#include "features/ai_text/AnswerNote.h"
#include "features/ai_text/StreamingMarkdownBody.h"
#include "features/ask_ai/widgets/DesktopAskAILinks.h"
#include "utils/Clock.h"
#include "widgets/ClipboardUtils.h"
#include "widgets/Glyph.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <utility>

namespace app {
namespace {

constexpr int kRowGap = 8;
constexpr int kAfterMessage = 16;
constexpr int kCopyGlyph = 14;

QString rgba(const QColor& color, qreal opacity = 1.0) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alphaF() * opacity, 0, 'f', 3);
}

}  // namespace

DesktopAssistantMessageBubble::DesktopAssistantMessageBubble(Args args, QWidget* parent)
    : QWidget(parent), args_(std::move(args)), display_(&DesktopAskAILinks::displayText, GrowingPass::Vouched{}) {
  setObjectName(QStringLiteral("assistantBubble"));
  // Laid out from the top: an answer that grows repaints only what it adds,
  // not the text already in sight.
  setAttribute(Qt::WA_StaticContents);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, kAfterMessage);
  column->setSpacing(0);
  body_ = new StreamingMarkdownBody(this);
  body_->setObjectName(QStringLiteral("assistantAnswer"));
  body_->setSelectable(true);
  if (DesktopAskAILinks* links = args_.links) {
    body_->setLinkTap([links](const QString&, const QString& target, const QString&) { links->handleLinkTap(target); });
  }
  column->addWidget(body_);
  // Right under the answer's text.
  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("assistantNote"));
  note_->setWordWrap(true);
  note_->setTextFormat(Qt::PlainText);  // a service's text is never markup
  note_->hide();
  column->addWidget(note_);
  column->addSpacing(kRowGap);

  auto* row = new QHBoxLayout;
  actionRow_ = row;
  row->setSpacing(0);
  copyButton_ = new QToolButton(this);
  copyButton_->setObjectName(QStringLiteral("assistantCopy"));
  copyButton_->setAutoRaise(true);
  copyButton_->setToolTip(QStringLiteral("Copy"));
  copyButton_->setCursor(Qt::PointingHandCursor);
  connect(copyButton_, &QToolButton::clicked, this, [this] { copy(); });
  row->addWidget(copyButton_);
  row->addStretch(1);
  column->addLayout(row);
  setActions(std::exchange(args_.actionsAddon, nullptr), std::exchange(args_.actionsExpandedContent, nullptr));
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { restyle(); });
  restyle();
  body_->setMarkdown(display_.run(args_.content));
  keptSincePush_ = args_.content.size();
  showState();
}

QString DesktopAssistantMessageBubble::styleSheet(const Theme& theme) {
  const Theme::Colors& c = theme.colors;
  // The shared answer style with this bubble's code and heading looks after it.
  return StreamingMarkdownBody::answerStyleSheet(theme) +
         QStringLiteral(
             "h1 { font-size: 1.3em; } h2 { font-size: 1.2em; } h3 { font-size: 1.1em; }"
             "code { font-family: monospace; color: %1; background-color: transparent; }"
             "pre { background-color: transparent; padding: 0px; }"
             "blockquote { font-style: italic; border-left: 3px solid %2; }")
             .arg(rgba(c.primary), rgba(c.text, 0.25));
}

void DesktopAssistantMessageBubble::setContent(const QString& content) {
  const qsizetype old = args_.content.size();
  const bool wasEmpty = args_.content.isEmpty();
  if (content.size() > old && continues(content)) {
    // Only the new tail is copied: a text shared with the holder would make
    // the holder's next piece copy the whole answer.
    args_.content.append(QStringView(content).mid(old));
  } else if (content.size() == old && content == args_.content) {
    return;
  } else {
    args_.content = QString(content.constData(), content.size());
    keptSincePush_ = 0;
  }
  // The note and the copy button change only with the answer's emptiness
  // here, not with each piece.
  if (args_.content.isEmpty() != wasEmpty) showState();
  // A stream of small pieces hands the body at most one text per render
  // gap, the last one after its gap.
  const qint64 now = Clock::current().now().toMSecsSinceEpoch();
  const qint64 gap = StreamingMarkdownBody::renderGapMs(args_.content.size());
  const qint64 wait = lastPushMs_ < 0 ? 0 : lastPushMs_ + gap - now;
  if (wait <= 0) {
    pushMarkdown();
  } else if (!pending_.isActive()) {
    pending_ = Clock::current().singleShot(std::chrono::milliseconds(wait), [this] { pushMarkdown(); });
  }
}

void DesktopAssistantMessageBubble::flush() {
  if (pending_.isActive()) pushMarkdown();
  body_->flush();
}

QString DesktopAssistantMessageBubble::noteText() const { return AnswerNote::text(args_.content, args_.cut, args_.failure); }

void DesktopAssistantMessageBubble::showState() {
  const QString text = noteText();
  if (note_->text() != text) note_->setText(text);
  note_->setVisible(!text.isEmpty());
  // Nothing to copy.
  copyButton_->setVisible(!args_.content.isEmpty());
}

void DesktopAssistantMessageBubble::setFailure(const QString& failure) {
  if (failure == args_.failure) return;
  args_.failure = failure;
  showState();
}

void DesktopAssistantMessageBubble::finish(const QString& content, bool cut, QWidget* actionsAddon,
                                           QWidget* actionsExpandedContent) {
  setContent(content);
  flush();
  if (cut) args_.cut = true;
  showState();
  if (!args_.actionsAddon && !args_.actionsExpandedContent) {
    setActions(actionsAddon, actionsExpandedContent);
  } else {
    delete actionsAddon;
    delete actionsExpandedContent;
  }
}

void DesktopAssistantMessageBubble::setActions(QWidget* actionsAddon, QWidget* actionsExpandedContent) {
  if (QWidget* gone = std::exchange(args_.actionsAddon, nullptr)) {
    gone->hide();
    gone->deleteLater();
  }
  if (addonGap_) {
    actionRow_->removeItem(addonGap_);
    delete std::exchange(addonGap_, nullptr);
  }
  if (QWidget* gone = std::exchange(args_.actionsExpandedContent, nullptr)) {
    gone->hide();
    gone->deleteLater();
  }
  if (actionsAddon) {
    args_.actionsAddon = actionsAddon;
    actionsAddon->setParent(this);
    // After the copy button, before the row's stretch.
    addonGap_ = new QSpacerItem(kRowGap, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    actionRow_->insertItem(1, addonGap_);
    actionRow_->insertWidget(2, actionsAddon);
    if (isVisible()) actionsAddon->show();
  }
  if (actionsExpandedContent) {
    args_.actionsExpandedContent = actionsExpandedContent;
    actionsExpandedContent->setParent(this);
    static_cast<QVBoxLayout*>(layout())->addWidget(actionsExpandedContent);
    if (isVisible()) actionsExpandedContent->show();
  }
}

void DesktopAssistantMessageBubble::pushMarkdown() {
  pending_.cancel();
  lastPushMs_ = Clock::current().now().toMSecsSinceEpoch();
  const QString& shown = display_.run(args_.content, keptSincePush_);
  keptSincePush_ = args_.content.size();
  body_->setMarkdown(shown, display_.keptOutput());
}

bool DesktopAssistantMessageBubble::continues(const QString& content) const {
  // The holder's answer grows at its end: a longer text with the start and
  // the end of the last one is taken as its continuation, without comparing
  // all of it on every piece.
  const qsizetype old = args_.content.size();
  const qsizetype edge = std::min<qsizetype>(kContinuationEdge, old);
  return QStringView(content).left(edge) == QStringView(args_.content).left(edge) &&
         QStringView(content).mid(old - edge, edge) == QStringView(args_.content).right(edge);
}

QString DesktopAssistantMessageBubble::shownMarkdown() const { return DesktopAskAILinks::displayText(args_.content); }

void DesktopAssistantMessageBubble::restyle() {
  const Theme& theme = ThemeController::current();
  body_->setDocumentStyle(styleSheet(theme));
  QPalette p = note_->palette();
  p.setColor(QPalette::WindowText, Theme::faded(theme.colors.text, 0.6));
  note_->setPalette(p);
  QFont italic = note_->font();
  italic.setItalic(true);
  note_->setFont(italic);
  copyButton_->setIcon(QIcon(glyphPixmap(Glyph::copy, kCopyGlyph, Theme::faded(theme.colors.icon, 0.6), devicePixelRatioF())));
}

void DesktopAssistantMessageBubble::copy() {
  // Not awaited: the toast does not wait for the clipboard.
  [[maybe_unused]] auto written = ClipboardUtils::copyToClipboard(args_.content);
  ToastOptions options;
  options.icon = Glyph::checkCircle;
  showToast(this, QStringLiteral("Copied to clipboard"), options);
}

}  // namespace app

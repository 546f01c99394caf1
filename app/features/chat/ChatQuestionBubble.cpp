/*
 * Turns a question into a right-aligned bubble in which plain text and clickable times sit side by
 * side. The constructor builds the rows once from ChatTimestampLinks::questionLines; later calls
 * change only the width limit and the colors. The background is painted by the outer widget behind
 * the inner one, which holds the labels and time controls.
 */
#include "features/chat/ChatQuestionBubble.h"

#include "features/chat/ChatTimestampLinks.h"
#include "widgets/ThemeController.h"
#include "widgets/TimestampButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace app {

ChatQuestionBubble::ChatQuestionBubble(const QString& question, std::function<void(std::chrono::milliseconds)> onSeek,
                                       QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("chatQuestion"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 4, 0, 4);
  outer->addStretch(1);
  bubble_ = new QWidget(this);
  bubble_->setObjectName(QStringLiteral("chatQuestionBubble"));
  auto* column = new QVBoxLayout(bubble_);
  column->setContentsMargins(kPadH, kPadV, kPadH, kPadV);
  column->setSpacing(2);
  const QFont font = ThemeController::current().text.bodyMedium.font();
  using Kind = ChatTimestampLinks::QuestionPart::Kind;
  for (const auto& parts : ChatTimestampLinks::questionLines(question)) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const auto& part : parts) {
      if (part.kind == Kind::text) {
        auto* label = new QLabel(part.text, bubble_);
        label->setObjectName(QStringLiteral("chatQuestionText"));
        // Plain text keeps Qt from reading markup typed in the question as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setFont(font);
        row->addWidget(label);
        continue;
      }
      row->addSpacing(part.spaceBefore);
      auto* control = new TimestampButton(part.text, onSeek, bubble_);
      control->setObjectName(QStringLiteral("chatQuestionTime"));
      row->addWidget(control);
      row->addSpacing(part.spaceAfter);
    }
    // Takes up spare width so the parts of a short line stay together at the left.
    row->addStretch(1);
    column->addLayout(row);
  }
  outer->addWidget(bubble_, 0, Qt::AlignRight);
  // Provisional limit until a caller passes the real view width: (300 - 32) * 0.7 gives 187.
  setViewWidth(300);
  applyTheme();
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { applyTheme(); });
}

void ChatQuestionBubble::applyTheme() {
  // The labels hold a palette of their own, so each theme change must set it again; update() then
  // repaints the fill.
  for (auto* label : bubble_->findChildren<QLabel*>()) label->setPalette(ThemeController::instance().palette());
  update();
}

int ChatQuestionBubble::maxWidth(int viewWidth) {
  if (viewWidth <= 0) return 300;
  // Wide views use 60% capped at 600, so 1200 gives 600, not 720; a view of 800 takes the branch
  // below and gives 537.
  if (viewWidth > 800) return std::min(600, int(viewWidth * 0.6));
  return int((viewWidth - 32) * 0.7);
}

void ChatQuestionBubble::setViewWidth(int viewWidth) { bubble_->setMaximumWidth(maxWidth(viewWidth)); }

QList<TimestampButton*> ChatQuestionBubble::timeControls() const { return bubble_->findChildren<TimestampButton*>(); }

void ChatQuestionBubble::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The inner widget's geometry is in this widget's coordinates, so the fill follows it wherever
  // the layout puts it.
  path.addRoundedRect(QRectF(bubble_->geometry()), kRadius, kRadius);
  painter.fillPath(path, ThemeController::current().colors.chipFill);
}

}  // namespace app

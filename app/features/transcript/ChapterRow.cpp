/*
 * Builds one chapter's widget and turns mouse input on it into callbacks. The constructor creates
 * the labels and the time button once; setInputs afterwards rewrites what differs in them and
 * leaves a running press alone. Left presses and releases on the row, the header, the title and
 * the notes go through eventFilter, which starts a timer on the press and decides on the release
 * whether it was a click. Callbacks are looked up in inputs_ when a gesture fires, so a kept row
 * calls the newest ones.
 */
#include "features/transcript/ChapterRow.h"

#include "widgets/detail_kit/HapticFeedback.h"
#include "widgets/detail_kit/MacStyles.h"
#include "widgets/ThemeController.h"
#include "widgets/TimestampButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace app {

ChapterRow::ChapterRow(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("chapterRow"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(8);
  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("chapterHeader"));
  header_->setCursor(Qt::PointingHandCursor);
  auto* line = new QHBoxLayout(header_);
  line->setContentsMargins(0, 0, 0, 0);
  title_ = new QLabel(inputs_.title, header_);
  title_->setObjectName(QStringLiteral("chapterTitle"));
  title_->setWordWrap(true);
  title_->setFont(MacStyles::chapterTitle().font());
  line->addWidget(title_, 1);
  timestamp_ = new TimestampButton(inputs_.chapter.start, [this](std::chrono::milliseconds d) {
    if (inputs_.onSeek) inputs_.onSeek(d.count());
  }, header_);
  timestamp_->setObjectName(QStringLiteral("chapterTimestamp"));
  // The seconds come from the same start text as the label: "02:30" gives 150.
  timestamp_->setDuration(std::chrono::seconds(inputs_.chapter.startSeconds()));
  timestamp_->setActive(inputs_.highlighted);
  line->addWidget(timestamp_, 0, Qt::AlignTop);
  column->addWidget(header_);
  notes_ = new QLabel(inputs_.notes, this);
  notes_->setObjectName(QStringLiteral("chapterNotes"));
  notes_->setWordWrap(true);
  notes_->setTextFormat(Qt::PlainText);
  notes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  notes_->setFont(MacStyles::chapterNote().font());
  notes_->setVisible(inputs_.expanded);
  column->addWidget(notes_);
  // The row watches itself too, so a press on its margins can become a long press, though a click
  // there folds nothing.
  for (QWidget* w : {static_cast<QWidget*>(this), header_, static_cast<QWidget*>(title_), static_cast<QWidget*>(notes_)}) {
    w->installEventFilter(this);
  }
  connect(&ThemeController::instance(), &ThemeController::changed, this, &ChapterRow::applyTheme);
  applyTheme();
}

void ChapterRow::setInputs(Inputs inputs) {
  inputs_ = std::move(inputs);
  if (title_->text() != inputs_.title) title_->setText(inputs_.title);
  if (notes_->text() != inputs_.notes) notes_->setText(inputs_.notes);
  if (timestamp_->timestamp() != inputs_.chapter.start) {
    timestamp_->setTimestamp(inputs_.chapter.start);
    timestamp_->setDuration(std::chrono::seconds(inputs_.chapter.startSeconds()));
  }
  notes_->setVisible(inputs_.expanded);
  setHighlighted(inputs_.highlighted);
}

void ChapterRow::setHighlighted(bool highlighted) {
  inputs_.highlighted = highlighted;
  if (timestamp_->isActive() != highlighted) timestamp_->setActive(highlighted);
}

bool ChapterRow::eventFilter(QObject* watched, QEvent* event) {
  const bool press = event->type() == QEvent::MouseButtonPress;
  if (!press && event->type() != QEvent::MouseButtonRelease) return QWidget::eventFilter(watched, event);
  // Only now: any other event is no mouse event.
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() == Qt::LeftButton) {
    // A press the label leaves reaches the header and the row too: act once, where it began.
    const std::pair<int, quint64> seen{int(event->type()), mouse->timestamp()};
    // Type and time together identify one physical event. A press at 1000 first seen on the title
    // comes back on the header with the same pair and is passed on unhandled; its release differs
    // in type, so it counts as new.
    if (seen == lastSeen_) return QWidget::eventFilter(watched, event);
    lastSeen_ = seen;
  }
  if (press && mouse->button() == Qt::LeftButton) {
    // Fixed at the press, so the copy depends on where the gesture began and not on where the
    // pointer is when the timer fires.
    const bool onNotes = watched == notes_;
    longPressed_ = false;
    HapticFeedback::lightImpact();
    longPress_ = Clock::current().singleShot(std::chrono::milliseconds(kLongPressMs), [this, onNotes] {
      // Set before copying, so the release that follows knows the gesture is spent and does not
      // fold the row.
      longPressed_ = true;
      const auto& copy = onNotes ? inputs_.onCopyNotes : inputs_.onCopyChapter;
      if (copy) copy();
    });
  } else if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
    // Read before the reset below. A release before kLongPressMs cancels the pending copy and, on
    // the header or title, counts as a click.
    const bool wasLong = longPressed_;
    longPress_.cancel();
    longPressed_ = false;
    if (!wasLong && (watched == header_ || watched == title_) && inputs_.onToggle) {
      inputs_.onToggle();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ChapterRow::applyTheme() {
  const Theme& theme = ThemeController::current();
  for (QLabel* label : {title_, notes_}) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, label == notes_ ? Theme::faded(theme.colors.text, 0.8) : theme.colors.text);
    label->setPalette(p);
  }
  // The hairline takes its colour in paintEvent, so new palettes on the labels alone would leave
  // it in the old theme.
  update();
}

void ChapterRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Inset by the same 16 pixels as the column's side margins: a row 300 wide gets a line from x =
  // 16 that is 268 long.
  p.fillRect(QRect(16, height() - 1, width() - 32, 1), ThemeController::current().colors.modalHairline);
}

}  // namespace app

/*
 * Shows one vocabulary term, or a line editor in its place, and reports what the user wants
 * through the callbacks in actions_; the term itself is changed elsewhere. The constructor builds
 * one mode or the other. In display mode a click edits, hovering shows a delete button, a drag to
 * the left uncovers an Edit and Delete pane, and the context menu offers the same two. pressX_ and
 * dragged_ carry a gesture from press to release and tell a click from a swipe.
 */
#include "features/settings/account/VocabularyRow.h"

#include "widgets/settings_kit/SettingsStyles.h"
#include "widgets/ContextMenu.h"
#include "widgets/IconButton.h"
#include "widgets/ThemeController.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace app {

VocabularyRow::VocabularyRow(const QString& term, bool editing, const QString& editText, bool dark, bool compact,
                             bool divider, Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), divider_(divider) {
  setObjectName(QStringLiteral("vocabularyRow"));
  setAttribute(Qt::WA_Hover);
  setMinimumHeight(compact ? 36 : 44);
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(16, 2, 8, 2);
  line->setSpacing(6);
  if (editing) {
    editorBox_ = new QWidget(this);
    auto* box = new QHBoxLayout(editorBox_);
    box->setContentsMargins(0, 0, 0, 0);
    editor_ = new QLineEdit(editText, editorBox_);
    editor_->setObjectName(QStringLiteral("vocabularyEditInput"));
    editor_->setPlaceholderText(QStringLiteral("Enter term..."));
    connect(editor_, &QLineEdit::returnPressed, this, [this] { actions_.save(); });
    box->addWidget(editor_, 1);
    auto* confirm = new IconButton(Glyph::check, QStringLiteral("Save"), [this] { actions_.save(); }, editorBox_);
    confirm->setObjectName(QStringLiteral("vocabularyEditConfirm"));
    box->addWidget(confirm);
    auto* cancel = new IconButton(Glyph::close, QStringLiteral("Cancel"), [this] { actions_.cancel(); }, editorBox_);
    cancel->setObjectName(QStringLiteral("vocabularyEditCancel"));
    box->addWidget(cancel);
    line->addWidget(editorBox_, 1);
    // The editing row ends here, without a term label and with line_ not assigned.
    // ensureDeleteButton() and ensureSwipePane() therefore test isEditing() before they build
    // anything.
    return;
  }
  auto* text = new QLabel(term, this);
  text->setObjectName(QStringLiteral("vocabularyTerm"));
  text->setFont(SettingsStyles::optionItemFont(compact));
  QPalette p = text->palette();
  p.setColor(QPalette::WindowText, SettingsStyles::optionItemColor(dark));
  text->setPalette(p);
  line->addWidget(text, 1);
  line_ = line;
}

// The delete button and the swipe pane are made on first use: a long list
// builds only its texts.
void VocabularyRow::ensureDeleteButton() {
  if (deleteButton_ || isEditing()) return;
  auto* remove = new IconButton(Glyph::trash, QStringLiteral("Delete"), [this] { actions_.remove(); }, this);
  remove->setObjectName(QStringLiteral("vocabularyDelete"));
  // Built hidden: enterEvent() decides whether it shows, since an open swipe pane keeps it away.
  remove->hide();
  deleteButton_ = remove;
  line_->addWidget(remove);
}

void VocabularyRow::ensureSwipePane() {
  if (swipePane_ || isEditing()) return;
  const Theme& theme = ThemeController::current();
  // The pane stays out of the row's layout, because it lies over the text; revealSwipeActions()
  // sets its geometry by hand.
  swipePane_ = new QWidget(this);
  swipePane_->setObjectName(QStringLiteral("vocabularySwipePane"));
  auto* pane = new QHBoxLayout(swipePane_);
  pane->setContentsMargins(0, 0, 0, 0);
  pane->setSpacing(0);
  const auto paneButton = [&](const QString& label, const QColor& color, const char* name, std::function<void()> run) {
    auto* button = new QPushButton(label, swipePane_);
    button->setObjectName(QLatin1String(name));
    button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;}").arg(color.name()));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(button, &QPushButton::clicked, this, [this, run] {
      // The pane goes away before the callback runs, and the row is not touched after it.
      swipePane_->hide();
      run();
    });
    pane->addWidget(button);
  };
  paneButton(QStringLiteral("Edit"), theme.colors.primary, "vocabularySwipeEdit", [this] { actions_.edit(); });
  paneButton(QStringLiteral("Delete"), theme.colors.error, "vocabularySwipeDelete", [this] { actions_.remove(); });
  swipePane_->hide();
}

bool VocabularyRow::showsDeleteButton() const { return deleteButton_ && !deleteButton_->isHidden(); }

bool VocabularyRow::holdsEditorPart(const QWidget* widget) const {
  // True for the box itself and for anything inside it, such as the input or its two buttons;
  // false for null or for a row without an editor.
  return editorBox_ && widget && (widget == editorBox_ || editorBox_->isAncestorOf(widget));
}

void VocabularyRow::revealSwipeActions() {
  ensureSwipePane();
  if (!swipePane_) return;
  // The pane covers the right two fifths: a row 400 wide gets a pane of 160 starting at x 240.
  // raise() then puts it above the label and any delete button made earlier.
  const int paneWidth = width() * 2 / 5;
  swipePane_->setGeometry(width() - paneWidth, 0, paneWidth, height());
  swipePane_->show();
  swipePane_->raise();
  if (deleteButton_) deleteButton_->hide();
}

void VocabularyRow::enterEvent(QEnterEvent* event) {
  ensureDeleteButton();
  if (deleteButton_ && !isSwiped()) deleteButton_->show();
  QWidget::enterEvent(event);
}

void VocabularyRow::leaveEvent(QEvent* event) {
  if (deleteButton_) deleteButton_->hide();
  QWidget::leaveEvent(event);
}

void VocabularyRow::mousePressEvent(QMouseEvent* event) {
  // Other buttons, and presses in editing mode, get the default handling. For a left press the
  // base is skipped, which leaves the event accepted so that the moves and the release come here.
  if (isEditing() || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressX_ = int(event->position().x());
  dragged_ = false;
  if (isSwiped()) swipePane_->hide();
}

void VocabularyRow::mouseMoveEvent(QMouseEvent* event) {
  // A pressX_ below zero means no press is being followed. The pointer must move left by more than
  // a fifth of the width: with 400, a press at 300 opens the pane from x 219 on.
  if (pressX_ >= 0 && pressX_ - int(event->position().x()) > width() / 5) {
    dragged_ = true;
    revealSwipeActions();
  }
  QWidget::mouseMoveEvent(event);
}

void VocabularyRow::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the row, or after a swipe, does not count as a click, so the user can back
  // out by dragging away.
  const bool click = pressX_ >= 0 && !dragged_ && rect().contains(event->position().toPoint());
  // The gesture ends before the callback, which is the last thing done here.
  pressX_ = -1;
  if (click && !isEditing()) actions_.edit();
}

void VocabularyRow::paintEvent(QPaintEvent*) {
  if (!divider_) return;
  // Drawn here rather than as a widget: a long list would double its widgets.
  QPainter painter(this);
  painter.setPen(SettingsStyles::dividerColor(ThemeController::current().isDark()));
  // Starts at 16 to line up with the left margin of the text, and runs along the lowest pixel row:
  // y 43 in a row 44 high.
  painter.drawLine(16, height() - 1, width(), height() - 1);
}

void VocabularyRow::contextMenuEvent(QContextMenuEvent* event) {
  if (isEditing()) return;
  ContextMenu menu(this);
  QAction* edit = menu.addAction(QStringLiteral("Edit"));
  QAction* remove = menu.addDestructiveAction(QStringLiteral("Delete"));
  QAction* chosen = menu.exec(event->globalPos());
  // A dismissed menu gives null, which equals neither action.
  if (chosen == edit) actions_.edit();
  if (chosen == remove) actions_.remove();
}

}  // namespace app

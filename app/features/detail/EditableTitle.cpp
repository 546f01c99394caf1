/*
 * A stacked layout swaps a label for a line edit, and the draft then leaves by one of two routes.
 * With the header rule Return hands it straight to commit(); with the toolbar rule Return and a
 * plain focus loss both go through onFocusLost(). commit() awaits the owner's callback, then
 * adopts the stored name or restores title_. title_ holds the last accepted name, the field the
 * draft, and the label an elided copy of one of them. editing_ and committing_ decide which focus
 * and mouse events count.
 */
#include "features/detail/EditableTitle.h"

#include "utils/Logger.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("EditableTitle"));
  return instance;
}

}  // namespace

EditableTitle::EditableTitle(Rule rule, QWidget* parent) : QWidget(parent), rule_(rule) {
  setObjectName(rule == Rule::header ? QStringLiteral("headerTitle") : QStringLiteral("toolbarTitle"));
  label_ = new QLabel(this);
  label_->setObjectName(objectName() + QStringLiteral("Label"));
  label_->setCursor(Qt::IBeamCursor);
  label_->setTextFormat(Qt::PlainText);
  label_->setMinimumWidth(0);
  // Ignored lets the layout squeeze the label below its text width, so a long title is elided and
  // does not widen the window.
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  field_ = new QLineEdit(this);
  field_->setObjectName(objectName() + QStringLiteral("Field"));
  field_->setFrame(false);
  field_->setMaxLength(500);
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->addWidget(label_);
  stack_->addWidget(field_);
  field_->installEventFilter(this);
  connect(field_, &QLineEdit::returnPressed, this, &EditableTitle::onSubmitted);
  connect(&ThemeController::instance(), &ThemeController::changed, this, &EditableTitle::applyTheme);
  applyTheme();
}

// Covers destruction in the middle of an edit, when the application-wide filter is still
// installed; otherwise the call does nothing.
EditableTitle::~EditableTitle() { qApp->removeEventFilter(this); }

void EditableTitle::setTitle(const QString& title) {
  // Compared before title_ is overwritten, since the header ends editing only for a name that
  // differs.
  const bool changed = title != title_;
  title_ = title;
  if (rule_ == Rule::header) {
    field_->setText(title);
    if (changed && editing_) endEditing();
  } else if (!editing_) {
    // While the toolbar is being edited the draft stays, but title_ has already moved, so the
    // later "unchanged" test runs against the new name.
    field_->setText(title);
  }
  refreshLabel();
}

void EditableTitle::setAlignment(Qt::Alignment alignment) {
  label_->setAlignment(alignment | Qt::AlignVCenter);
  field_->setAlignment(alignment | Qt::AlignVCenter);
}

void EditableTitle::setTextFont(const QFont& font) {
  label_->setFont(font);
  field_->setFont(font);
  refreshLabel();
}

QString EditableTitle::shownText() const { return editing_ ? field_->text() : label_->text(); }

void EditableTitle::startEditing() {
  if (editing_) return;
  editing_ = true;
  // The toolbar starts again from title_, because the field may still hold a trimmed draft whose
  // rename has not been answered.
  field_->setText(rule_ == Rule::header ? field_->text() : title_);
  stack_->setCurrentWidget(field_);
  // Application-wide, because a press on a widget that takes no focus would not reach the field as
  // a focus loss.
  qApp->installEventFilter(this);
  // Focus after the switch has been laid out, as a click would.
  QPointer<QLineEdit> field(field_);
  QTimer::singleShot(0, field_, [field] {
    if (field) {
      field->setFocus(Qt::MouseFocusReason);
      field->selectAll();
    }
  });
  field_->setFocus(Qt::MouseFocusReason);
}

void EditableTitle::endEditing() {
  // Cleared before the switch: hiding the focused field makes it lose focus, and refreshLabel()
  // picks its source by this flag.
  editing_ = false;
  qApp->removeEventFilter(this);
  stack_->setCurrentWidget(label_);
  refreshLabel();
}

void EditableTitle::discard() {
  // The field is reset first, because endEditing() rebuilds the label from it.
  field_->setText(title_);
  field_->clearFocus();
  endEditing();
}

void EditableTitle::onSubmitted() {
  if (rule_ == Rule::toolbar) {
    field_->clearFocus();  // the focus loss commits
    // The focus handler runs from a zero timer, so editing_ is still set here and the commit
    // starts at once. The queued call later finds it cleared and returns.
    if (editing_) onFocusLost();
    return;
  }
  const QString text = field_->text();
  field_->clearFocus();
  // Compared as typed: with the title "Demo", "Demo " is committed, while "   " is dropped.
  if (text == title_ || text.trimmed().isEmpty()) {
    field_->setText(title_);
    endEditing();
    return;
  }
  commit(text);
}

void EditableTitle::onFocusLost() {
  if (!editing_ || committing_) return;
  if (rule_ == Rule::header) {
    // A rename in flight, or a changed text, waits for its outcome or an outside click.
    if (field_->text() == title_) endEditing();
    return;
  }
  const QString trimmed = field_->text().trimmed();
  endEditing();
  // Compared after trimming: with the title "Demo", " Demo " is put back to "Demo" without a
  // commit.
  if (trimmed == title_ || trimmed.isEmpty()) {
    field_->setText(title_);
    refreshLabel();
    return;
  }
  // Lets the label show the new name while the rename is still running.
  field_->setText(trimmed);
  refreshLabel();
  commit(trimmed);
}

QCoro::Task<> EditableTitle::commit(QString text) {
  if (!commit_) {
    discard();
    co_return;
  }
  committing_ = true;
  // The widget can be destroyed during the await, so no member may be touched afterwards until
  // this has been checked.
  QPointer<EditableTitle> alive(this);
  std::optional<QString> stored;
  try {
    auto pending = commit_(text);
    stored = co_await pending;
  } catch (const std::exception& error) {
    // An exception leaves stored empty and so joins the failure path below.
    logger().severe(QStringLiteral("❌ Error updating title"), QString::fromUtf8(error.what()));
  }
  if (!alive) co_return;
  committing_ = false;
  if (!stored) {
    logger().severe(QStringLiteral("❌ Error updating title"));
    showToast(this, QStringLiteral("Failed to update title"), {.isError = true});
    discard();
    co_return;
  }
  // The owner normally passes the stored name back (which ends editing);
  // without that the field shows what was stored.
  if (editing_ && rule_ == Rule::header && *stored != title_) {
    title_ = *stored;
    field_->setText(title_);
    endEditing();
  } else if (!editing_ && rule_ == Rule::toolbar && title_ != *stored) {
    title_ = *stored;
    field_->setText(title_);
    refreshLabel();
  }
}

bool EditableTitle::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::FocusOut) {
    // Deferred so that focus which comes straight back does not count as lost. During an edit both
    // the field's own filter and the application's see the event; the second call finds nothing
    // left to do.
    QTimer::singleShot(0, this, [this] {
      if (!field_->hasFocus()) onFocusLost();
    });
  }
  if (editing_ && rule_ == Rule::header && event->type() == QEvent::MouseButtonPress) {
    auto* target = qobject_cast<QWidget*>(watched);
    // Presses in other windows, such as a dialog, keep the draft. The cast above also skips
    // receivers that are not widgets.
    if (target && target != field_ && !field_->isAncestorOf(target) && target->window() == window()) {
      discard();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void EditableTitle::mouseReleaseEvent(QMouseEvent* event) {
  // Started on release, when the press of the same click has already gone by and cannot count as
  // an outside click.
  if (event->button() == Qt::LeftButton && !editing_) startEditing();
  QWidget::mouseReleaseEvent(event);
}

void EditableTitle::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refreshLabel();
}

void EditableTitle::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) refreshLabel();
}

void EditableTitle::refreshLabel() {
  const QString shown = editing_ ? title_ : field_->text();
  // Measured against this widget's width, so it must run again after each resize or font change;
  // the tooltip keeps the full text.
  label_->setText(label_->fontMetrics().elidedText(shown, Qt::ElideRight, qMax(0, width())));
  label_->setToolTip(shown);
}

void EditableTitle::applyTheme() {
  const Theme& theme = ThemeController::current();
  QPalette p = palette();
  p.setColor(QPalette::WindowText, theme.colors.text);
  p.setColor(QPalette::Text, theme.colors.text);
  // A transparent base hides the field's background, so the swap with the label changes only the
  // cursor and selection.
  p.setColor(QPalette::Base, Qt::transparent);
  label_->setPalette(p);
  field_->setPalette(p);
}

}  // namespace app

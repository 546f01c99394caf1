/*
 * Wraps a frameless line edit in a painted rounded frame, with an error label below. Typing and
 * Return go to the optional callbacks onChanged_ and onSubmitted_, while the text itself is held
 * by the edit. The frame paints the fill and the edit is transparent over it, so both have to be
 * refreshed on a theme change, which applyTheme() does.
 */
#include "widgets/DesktopModalTextField.h"

#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace app {
namespace {

using Metrics = Theme::TextField;

// The rounded fill behind the line edit.
class FieldFrame : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ThemeController::current().colors.textFieldFill);
    p.drawRoundedRect(QRectF(rect()), Metrics::radius, Metrics::radius);
  }
};

}  // namespace

DesktopModalTextField::DesktopModalTextField(const QString& placeholder, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("modalTextField"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(Metrics::errorGap);

  frame_ = new FieldFrame(this);
  auto* row = new QHBoxLayout(frame_);
  row->setContentsMargins(Metrics::padding, Metrics::padding, Metrics::padding, Metrics::padding);
  row->setSpacing(Metrics::prefixGap);
  edit_ = new QLineEdit(frame_);
  edit_->setObjectName(QStringLiteral("modalTextFieldInput"));
  edit_->setFrame(false);
  edit_->setFont(Theme::font(Metrics::textSize));
  edit_->setPlaceholderText(placeholder);
  edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
  row->addWidget(edit_);
  column->addWidget(frame_);

  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("modalTextFieldError"));
  error_->setFont(Theme::font(Metrics::errorSize));
  error_->setWordWrap(true);
  error_->hide();
  column->addWidget(error_);

  // Focus given to this widget goes to the edit inside.
  setFocusProxy(edit_);
  // textEdited fires for the user's typing but not for setText(), so text set by code does not
  // reach onChanged_.
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (onChanged_) onChanged_(text);
  });
  connect(edit_, &QLineEdit::returnPressed, this, [this] {
    if (onSubmitted_) onSubmitted_(edit_->text());
  });
  applyTheme();
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { applyTheme(); });
}

QString DesktopModalTextField::text() const { return edit_->text(); }

void DesktopModalTextField::setText(const QString& text) { edit_->setText(text); }

void DesktopModalTextField::setPlaceholder(const QString& placeholder) {
  edit_->setPlaceholderText(placeholder);
}

void DesktopModalTextField::setErrorText(const QString& errorText) {
  error_->setText(errorText);
  // A hidden label takes no room in the column, so the field grows and shrinks with the error.
  error_->setVisible(!errorText.isEmpty());
}

QString DesktopModalTextField::errorText() const { return error_->isVisible() ? error_->text() : QString(); }

void DesktopModalTextField::setMaxLength(int maxLength) {
  // Zero or less goes back to QLineEdit's default limit.
  edit_->setMaxLength(maxLength > 0 ? maxLength : 32767);
}

void DesktopModalTextField::setPrefix(QWidget* prefix) {
  prefix->setParent(frame_);
  // Index 0 puts the prefix before the edit. A second call adds another in front and does not
  // replace the first; `prefix` must not be null.
  static_cast<QHBoxLayout*>(frame_->layout())->insertWidget(0, prefix);
}

void DesktopModalTextField::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Takes the focus on the first show alone, so a field hidden and shown again leaves the focus
  // where it is.
  if (!focusedOnce_) {
    focusedOnce_ = true;
    edit_->setFocus(Qt::OtherFocusReason);
  }
}

void DesktopModalTextField::applyTheme() {
  const Theme::Colors& c = ThemeController::current().colors;
  QPalette p = ThemeController::instance().palette();
  p.setColor(QPalette::Base, Qt::transparent);
  p.setColor(QPalette::Text, c.textFieldText);
  p.setColor(QPalette::PlaceholderText, c.textFieldPlaceholder);
  edit_->setPalette(p);
  QPalette errorPalette = error_->palette();
  errorPalette.setColor(QPalette::WindowText, c.textFieldError);
  error_->setPalette(errorPalette);
  frame_->update();
}

}  // namespace app

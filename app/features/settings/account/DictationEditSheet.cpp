/*
 * Builds an editing form whose input starts with the given text and whose two buttons call back to
 * the owner. It does not trim, compare or store the text, nor close itself; the callbacks have to
 * do that.
 */
#include "features/settings/account/DictationEditSheet.h"

#include "widgets/settings_kit/SettingsStyles.h"
#include "widgets/settings_kit/SettingsSubScreen.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace app {

DictationEditSheet::DictationEditSheet(const QString& text, std::function<void(const QString&)> onSave,
                                       std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("dictationEditSheet"));
  const bool dark = ThemeController::current().isDark();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 16);
  auto* bar = new QHBoxLayout;
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("dictationEditCancel"));
  cancel->setFlat(true);
  connect(cancel, &QPushButton::clicked, this, [onCancel] {
    if (onCancel) onCancel();
  });
  bar->addWidget(cancel);
  auto* title = makeSettingsText(QStringLiteral("Edit Dictation"), 16, QFont::DemiBold, SettingsStyles::primaryText(dark), this);
  title->setAlignment(Qt::AlignCenter);
  bar->addWidget(title, 1);
  save_ = new QPushButton(QStringLiteral("Save"), this);
  save_->setObjectName(QStringLiteral("dictationEditSave"));
  save_->setFlat(true);
  save_->setDefault(true);
  bar->addWidget(save_);
  column->addLayout(bar);
  input_ = new QPlainTextEdit(text, this);
  input_->setObjectName(QStringLiteral("dictationEditInput"));
  input_->setPlaceholderText(QStringLiteral("Enter dictation text"));
  column->addWidget(input_, 1);
  // The text is read at the click and handed over exactly as typed, blanks included.
  connect(save_, &QPushButton::clicked, this, [this, onSave] {
    if (onSave) onSave(input_->toPlainText());
  });
  // The sheet is not on screen yet while its constructor runs, so the focus waits for the next
  // turn of the event loop. With input_ as the timer's context, the call is dropped if the input
  // is destroyed first.
  QTimer::singleShot(0, input_, [input = input_] { input->setFocus(); });
}

}  // namespace app

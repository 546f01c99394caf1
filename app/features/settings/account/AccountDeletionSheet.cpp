/*
 * Lays out the deletion sheet and passes the typed text on to a callback. It does not judge the
 * text: Return and the button share one submit lambda that hands it over as typed, so checking the
 * confirmation word is up to the receiver. Both ways in are blocked while the sheet is busy.
 */
#include "features/settings/account/AccountDeletionSheet.h"

#include "features/settings/account/AccountSheetParts.h"
#include "widgets/settings_kit/SettingsStyles.h"
#include "widgets/settings_kit/SettingsSubScreen.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

AccountDeletionSheet::AccountDeletionSheet(std::function<void(const QString&)> onDelete, std::function<void()> onCancel,
                                           QWidget* parent)
    : QWidget(parent), onDelete_(std::move(onDelete)) {
  setObjectName(QStringLiteral("accountDeletionSheet"));
  const Theme& theme = ThemeController::current();
  // The helper installs this layout on the sheet, so the widgets below only have to be added to
  // it.
  QVBoxLayout* column =
      makeAccountSheetColumn(this, QStringLiteral("Delete Account"), "deletionCancel", std::move(onCancel));
  auto* text = makeSettingsText(QStringLiteral("Your account will be scheduled for deletion and permanently deleted after "
                                               "14 days. This action cannot be undone."),
                                14, QFont::Normal, SettingsStyles::secondaryText(theme.isDark()), this);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  column->addWidget(text);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("deletionField"));
  field_->setAlignment(Qt::AlignCenter);
  field_->setPlaceholderText(QStringLiteral("Type \"DELETE\" to confirm"));
  // A hint for the input method; no validator is set, so the text can still hold lower-case
  // letters.
  field_->setInputMethodHints(Qt::ImhUppercaseOnly);
  column->addWidget(field_);
  delete_ = makeAccountSheetButton(QStringLiteral("Delete Account"), theme.colors.error, "deletionConfirm", this);
  column->addWidget(delete_);
  column->addStretch();
  const auto submit = [this] {
    // The flag is tested here as well because disabling the button does not stop Return in the
    // field.
    if (!busy_ && onDelete_) onDelete_(field_->text());
  };
  connect(field_, &QLineEdit::returnPressed, this, submit);
  connect(delete_, &QPushButton::clicked, this, submit);
}

void AccountDeletionSheet::setBusy(bool busy) {
  busy_ = busy;
  delete_->setEnabled(!busy);
}

}  // namespace app

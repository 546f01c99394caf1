/*
 * Builds the hot key dialog from the table of choices, one radio button per row, and reads the
 * selected row back as its stored value. Each button carries that value as a property, which ties
 * the constructor to selectedValue. The dialog saves nothing: whoever opens it must look at its
 * result and then ask for the value.
 */
#include "runner/dictation/HotkeyChooserDialog.h"

#include "runner/dictation/DictationHotkeyChoice.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace runner {

HotkeyChooserDialog::HotkeyChooserDialog(const QString& currentChoice, QWidget* parent, const QString& fnTitle)
    : QDialog(parent), choices_(new QButtonGroup(this)) {
  setObjectName(QStringLiteral("hotkeyChooser"));
  setWindowTitle(QStringLiteral("Dictation Hotkey"));
  auto* layout = new QVBoxLayout(this);
  auto* message = new QLabel(QStringLiteral("Dictation Hotkey"), this);
  QFont bold = message->font();
  bold.setBold(true);
  message->setFont(bold);
  layout->addWidget(message);
  // One selected button at most: a click turns the others off.
  choices_->setExclusive(true);
  for (const auto& row : kDictationHotkeys) {
    // Only the "fn" row can take the caller's title, say "Right Ctrl"; an empty title leaves the
    // table's own.
    const bool standIn = row.choice == DictationHotkeyChoice::fn && !fnTitle.isEmpty();
    auto* button = new QRadioButton(standIn ? fnTitle : QString::fromUtf8(row.title), this);
    const QString value = QString::fromLatin1(row.storedValue);
    button->setObjectName(QStringLiteral("hotkeyChoice_") + value);
    button->setProperty("storedValue", value);
    // The comparison is exact, so an unknown stored value checks no button and selectedValue then
    // returns nothing until the user picks one.
    button->setChecked(value == currentChoice);
    choices_->addButton(button);
    layout->addWidget(button);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("hotkeyChooserOk"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("hotkeyChooserCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

std::optional<QString> HotkeyChooserDialog::selectedValue() const {
  const QAbstractButton* checked = choices_->checkedButton();
  if (!checked) return std::nullopt;
  const QString value = checked->property("storedValue").toString();
  // An empty property counts as "fn", so a selected button never yields an empty string.
  return value.isEmpty() ? QStringLiteral("fn") : value;
}

}  // namespace runner

#pragma once

#include <QDialog>

#include <optional>

class QButtonGroup;

namespace runner {

// "Dictation Hotkey": one radio button per choice, titled by the key it
// watches on this platform, OK and Cancel. The
// buttons are named "hotkeyChoice_<stored value>"; the current choice starts
// selected (none when the stored value is none of the five).
// Thread: main thread.
class HotkeyChooserDialog : public QDialog {
  Q_OBJECT

 public:
  // `fnTitle` names the key that stands for "fn" here; empty: the default's name.
  HotkeyChooserDialog(const QString& currentChoice, QWidget* parent = nullptr, const QString& fnTitle = QString());

  // The stored value of the selected button; none when none is selected.
  std::optional<QString> selectedValue() const;

 private:
  QButtonGroup* choices_;
};

}  // namespace runner

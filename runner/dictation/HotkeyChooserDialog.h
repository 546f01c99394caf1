#pragma once

#include <QDialog>

#include <optional>

class QButtonGroup;

namespace runner {

// "Dictation Hotkey": one radio button per choice, OK and Cancel. The
// buttons are named "hotkeyChoice_<stored value>"; the current choice starts
// selected (none when the stored value is none of the five).
// Thread: main thread.
class HotkeyChooserDialog : public QDialog {
  Q_OBJECT

 public:
  HotkeyChooserDialog(const QString& currentChoice, QWidget* parent = nullptr);

  // The stored value of the selected button; none when none is selected.
  std::optional<QString> selectedValue() const;

 private:
  QButtonGroup* choices_;
};

}  // namespace runner

#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

namespace app {

// The deletion sheet's body: the warning, the confirmation field and the red
// button. Return in the field and the button both hand the typed text to
// `onDelete`; the sheet keeps the text whatever happens.
class AccountDeletionSheet : public QWidget {
  Q_OBJECT

 public:
  AccountDeletionSheet(std::function<void(const QString&)> onDelete, std::function<void()> onCancel,
                       QWidget* parent = nullptr);
  QLineEdit* field() const { return field_; }
  QPushButton* deleteButton() const { return delete_; }
  // While a deletion runs a second press starts nothing.
  void setBusy(bool busy);

 private:
  std::function<void(const QString&)> onDelete_;
  QLineEdit* field_;
  QPushButton* delete_;
  bool busy_ = false;
};

}  // namespace app

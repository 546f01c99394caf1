#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

namespace app {

// The text input of dialog bodies: a filled rounded field that takes the
// focus when first shown, with an optional prefix and an error line below.
class DesktopModalTextField : public QWidget {
  Q_OBJECT

 public:
  explicit DesktopModalTextField(const QString& placeholder = {}, QWidget* parent = nullptr);

  // The editable text and its selection.
  QLineEdit* lineEdit() const { return edit_; }
  QString text() const;
  void setText(const QString& text);

  void setPlaceholder(const QString& placeholder);
  // An empty text hides the error line.
  void setErrorText(const QString& errorText);
  QString errorText() const;
  // At most that many characters; no counter is shown. 0 lifts the limit.
  void setMaxLength(int maxLength);
  // The field takes it and shows it before the text.
  void setPrefix(QWidget* prefix);

  void setOnChanged(std::function<void(const QString&)> onChanged) { onChanged_ = std::move(onChanged); }
  void setOnSubmitted(std::function<void(const QString&)> onSubmitted) {
    onSubmitted_ = std::move(onSubmitted);
  }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void applyTheme();

  QWidget* frame_ = nullptr;
  QLineEdit* edit_ = nullptr;
  QLabel* error_ = nullptr;
  bool focusedOnce_ = false;
  std::function<void(const QString&)> onChanged_;
  std::function<void(const QString&)> onSubmitted_;
};

}  // namespace app

#pragma once

#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QPushButton;

namespace app {

// The edit sheet's body: Cancel, the title and Save above a text input that
// holds the dictation's whole text. Save hands the input's text over.
class DictationEditSheet : public QWidget {
  Q_OBJECT

 public:
  DictationEditSheet(const QString& text, std::function<void(const QString&)> onSave, std::function<void()> onCancel,
                     QWidget* parent = nullptr);
  QPlainTextEdit* input() const { return input_; }
  QPushButton* saveButton() const { return save_; }

 private:
  QPlainTextEdit* input_;
  QPushButton* save_;
};

}  // namespace app

#pragma once

#include "features/templates/Template.h"

#include <QWidget>

#include <QCoroTask>

#include <functional>

class QPlainTextEdit;

namespace app {

class DesktopModalActionButton;
class DialogRoute;

// "Duplicate Template": the starting template's prompt in an editable field;
// "Create Template" saves the text as a new personal template with a title
// from the AI route (or "Custom Template <ms>" when that fails). The starting
// template is never changed. UI thread only.
class TemplateEditSheet : public QWidget {
  Q_OBJECT

 public:
  TemplateEditSheet(Template starting, std::function<void()> onClose, std::function<void()> onSaved,
                    QWidget* parent = nullptr);

  // Opens the sheet over `context`'s window on the shared sheet. `onClose`
  // (the close dot, and after a save) closes the route when empty.
  static DialogRoute* open(QWidget* context, Template starting, std::function<void()> onClose,
                           std::function<void()> onSaved);

  QString promptText() const;
  bool isSaving() const { return saving_; }
  QPlainTextEdit* field() const { return field_; }
  DesktopModalActionButton* createButton() const { return button_; }

  // The submit action; ends when the save has ended.
  QCoro::Task<> handleSubmit();

 private:
  void setSaving(bool saving);
  void applyTheme();

  Template starting_;
  std::function<void()> onClose_;
  std::function<void()> onSaved_;
  QPlainTextEdit* field_ = nullptr;
  DesktopModalActionButton* button_ = nullptr;
  bool saving_ = false;
};

}  // namespace app

#pragma once

#include "features/ask_ai/widgets/AddFilesPicker.h"

#include <QCoroTask>

namespace app {

class DialogRoute;

// Opens the add-files picker: a dialog (AddFilesDialog) on a window at least
// 768 points wide, else the app's sheet. There is no confirm button: the
// caller gets the whole choice after every change and keeps the last one
// when the picker closes.
class AddFilesSheet {
 public:
  // Completes when the picker has closed.
  static QCoro::Task<> show(QWidget* context, AddFilesPicker::Args args, AddFilesPicker::Sources sources);
  // Opens without waiting; the route holds the picker (tests, callers that close it).
  static DialogRoute* push(QWidget* context, AddFilesPicker::Args args, AddFilesPicker::Sources sources);
  // The picker inside a route pushed here.
  static AddFilesPicker* pickerOf(DialogRoute* route);
};

}  // namespace app

#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace app {

// What every place that changes a folder shows: the delete confirmation and
// the folder toasts (a card across the top of the window, 2 s on the app clock).
class FolderDialogs {
 public:
  static QString deleteConfirmationText(const QString& name);
  // The alert "Delete Folder" that a tap outside does not close; true for "Delete".
  static QCoro::Task<bool> confirmDelete(QWidget* context, QString name);
  static void showToast(QWidget* context, const QString& message, bool isError = false);
};

}  // namespace app

#pragma once

#include <QStringList>

#include <QCoroTask>

class QWidget;

namespace app {

class LibraryProvider;
class TeamProvider;

// The two actions of selection mode on the chosen recordings: move them to
// another folder, and delete them after a confirmation. The library does
// the moving and deleting.
class BatchFileOperations {
 public:
  QCoro::Task<> moveToFolder(QWidget* context, LibraryProvider& library, const TeamProvider& teams,
                             QStringList selectedIds);
  // Resolves once the dialog has closed; a deletion runs on after it.
  QCoro::Task<> confirmAndDelete(QWidget* context, LibraryProvider& library, const TeamProvider& teams,
                                 QStringList selectedIds);
  // The deletion itself, one request after the other.
  QCoro::Task<> deleteFiles(QWidget* context, LibraryProvider& library, const TeamProvider& teams,
                            QStringList selectedIds);

  static QString deletedMessage(int succeeded, int count);

 private:
  static QCoro::Task<> reload(LibraryProvider& library, const TeamProvider& teams);
};

}  // namespace app

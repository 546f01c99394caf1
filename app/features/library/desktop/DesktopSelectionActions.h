#pragma once

#include "features/library/BatchFileOperations.h"
#include "services/models/File.h"

#include <QList>
#include <QStringList>
#include <QWidget>

class QLabel;
class QVBoxLayout;
class QScrollArea;

namespace app {

class LibraryProvider;
class TeamProvider;
class DesktopSelectionActionButton;

// The content panel of selection mode: how many files are chosen, the list
// of the chosen files with a button to drop each, and the batch actions
// "Move to Folder" and "Delete".
class DesktopSelectionActions : public QWidget {
  Q_OBJECT

 public:
  DesktopSelectionActions(LibraryProvider& library, const TeamProvider& teams, QWidget* parent = nullptr);

  // The chosen files of the current list, in list order.
  static QList<File> chosenFiles(const QList<File>& files, const QStringList& selectedIds);
  // "<count> Selected".
  static QString titleText(qsizetype count);
  // "Untitled" for an empty name.
  static QString rowName(const File& file);
  static bool actionsEnabled(qsizetype count) { return count > 0; }

  QString shownTitle() const;
  QList<File> shownFiles() const;
  bool showsEmptyState() const;

 private:
  void rebuild();
  void applyTheme();

  LibraryProvider& library_;
  const TeamProvider& teams_;
  BatchFileOperations batch_;
  QLabel* title_ = nullptr;
  QScrollArea* list_ = nullptr;
  QWidget* listBody_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QWidget* emptyState_ = nullptr;
  QLabel* hint_ = nullptr;
  DesktopSelectionActionButton* moveButton_ = nullptr;
  DesktopSelectionActionButton* deleteButton_ = nullptr;
  QList<File> shown_;
};

}  // namespace app

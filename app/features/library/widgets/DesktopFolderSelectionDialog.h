#pragma once

#include "services/models/File.h"
#include "services/models/Folder.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace app {

class DesktopModal;
class DesktopModalActionButton;
class LibraryProvider;
class TeamProvider;

// Moves one recording, or a selection, into another folder of the selected
// team: "Private Folder" or a team folder, a new one on the way. The body of
// a DesktopModal "Move to Folder"; the moves run after it has closed.
class DesktopFolderSelectionDialog : public QWidget {
  Q_OBJECT

 public:
  // One row of the destination list.
  struct Option {
    QString id;  // "recents" for "Private Folder"
    QString label;
    bool isSelected = false;
    bool isCurrent = false;  // greyed, "Current", ignores taps
    bool isPrivate = false;

    friend bool operator==(const Option&, const Option&) = default;
  };

  // How a batch ended.
  struct Outcome {
    enum class Kind { allMoved, someMoved, noneMoved };
    Kind kind;
    QString message;
  };

  DesktopFolderSelectionDialog(File file, QStringList selectedFileIds, LibraryProvider& library,
                               const TeamProvider& teams, QWidget* parent = nullptr);

  // Opens the dialog over `context`'s window (a click on the barrier closes
  // it) and resolves once it has closed; the moves may still be running.
  static QCoro::Task<> show(QWidget* context, File file, QStringList selectedFileIds,
                            LibraryProvider& library, const TeamProvider& teams);

  static QString prompt(const File& file, const QStringList& selectedFileIds);
  // "Private Folder", then the folders but the one the library shows.
  static QList<Option> options(const QList<Folder>& folders, const std::optional<Folder>& shownFolder,
                               const QString& destinationId);
  static bool canMove(const QString& destinationId, const QString& currentFolderId);
  static Outcome batchOutcome(int moved, int count);

  QString destinationId() const { return destinationId_; }
  void setDestinationId(const QString& id);
  QList<Option> shownOptions() const;
  DesktopModalActionButton* moveButton() const { return moveButton_; }
  DesktopModalActionButton* newFolderButton() const { return newFolderButton_; }
  QWidget* actionSpacer() const { return spacer_; }
  // The list row of a destination, by its id.
  QAbstractButton* optionButton(const QString& id) const;
  void setModal(DesktopModal* modal);

  void move();
  QCoro::Task<> newFolder();

 private:
  void rebuildList();
  void refreshMoveButton();
  // The moves, once the dialog has closed; `window` is where the notices go.
  static QCoro::Task<> runMoves(QPointer<QWidget> window, LibraryProvider& library, QString teamId,
                                QString fileId, QStringList batchIds, QString destinationId);

  File file_;
  QStringList selectedFileIds_;
  LibraryProvider& library_;
  const TeamProvider& teams_;
  QString teamId_;
  QString currentFolderId_;
  QString destinationId_;
  bool isMoving_ = false;
  QScrollArea* list_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  DesktopModalActionButton* moveButton_ = nullptr;
  DesktopModalActionButton* newFolderButton_ = nullptr;
  QWidget* spacer_ = nullptr;
  QPointer<DesktopModal> modal_;
};

}  // namespace app

#pragma once

#include "services/models/Folder.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace app {

class DesktopModal;
class DesktopModalActionButton;
class DesktopModalCancelButton;
class DesktopModalTextField;
class LibraryProvider;
class TeamProvider;

// Asks for the name of a new folder of the selected team, creates it and
// gives it back. The body of a DesktopModal "Create New Folder".
class DesktopAddFolderDialog : public QWidget {
  Q_OBJECT

 public:
  using OnFolderCreated = std::function<void(const Folder&)>;

  DesktopAddFolderDialog(LibraryProvider& library, const TeamProvider& teams,
                         OnFolderCreated onFolderCreated = {}, QWidget* parent = nullptr);

  // Opens the dialog over `context`'s window (a click on the barrier closes
  // it) and resolves to the created folder, or none when closed otherwise.
  static QCoro::Task<std::optional<Folder>> show(QWidget* context, LibraryProvider& library,
                                                 const TeamProvider& teams,
                                                 OnFolderCreated onFolderCreated = {});

  // What the field shows after an edit: the rule again while a message is
  // shown, nothing new while none is.
  static QString messageAfterEdit(const QString& shownMessage, const QString& text);
  // The folder a creation of `name` produced: the first of that name, else
  // the last of the list; none for an empty list.
  static std::optional<Folder> createdFolder(const QList<Folder>& folders, const QString& name);

  bool isCreating() const { return isCreating_; }
  QString errorText() const { return errorText_; }
  DesktopModalTextField* nameField() const { return nameField_; }
  DesktopModalActionButton* createButton() const { return createButton_; }
  DesktopModalCancelButton* cancelButton() const { return cancelButton_; }
  // The card it is shown in; set by show().
  void setModal(DesktopModal* modal);

  // Return and "Create" run it; inert while one runs.
  QCoro::Task<> create();

 private:
  void setCreating(bool creating);
  void setErrorText(const QString& text);
  bool isStillShown() const;

  LibraryProvider& library_;
  const TeamProvider& teams_;
  OnFolderCreated onFolderCreated_;
  bool isCreating_ = false;
  QString errorText_;
  DesktopModalTextField* nameField_ = nullptr;
  DesktopModalActionButton* createButton_ = nullptr;
  DesktopModalCancelButton* cancelButton_ = nullptr;
  QPointer<DesktopModal> modal_;
};

}  // namespace app

/*
 * Runs the folder creation dialog from opening to result. show() puts the form in a modal card and
 * waits for its route to close; meanwhile Return or the button starts create(), which validates
 * the name, asks the library for the folder and looks it up in the refreshed list. Success pops
 * the route with the folder as its value, which show() returns. A failure leaves the dialog open
 * with a message under the field and the controls usable again.
 */
#include "features/library/widgets/DesktopAddFolderDialog.h"

#include "features/library/FolderNameRule.h"
#include "features/library/LibraryMetrics.h"
#include "features/library/LibraryProvider.h"
#include "features/team/TeamProvider.h"
#include "widgets/DialogBody.h"
#include "theme.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DesktopModalTextField.h"
#include "widgets/DialogRoute.h"

#include <QLabel>

#include <exception>
#include <QVBoxLayout>

namespace app {

using Metrics = LibraryMetrics::AddFolder;

DesktopAddFolderDialog::DesktopAddFolderDialog(LibraryProvider& library, const TeamProvider& teams,
                                               OnFolderCreated onFolderCreated, QWidget* parent)
    : QWidget(parent), library_(library), teams_(teams), onFolderCreated_(std::move(onFolderCreated)) {
  setObjectName(QStringLiteral("addFolderDialog"));
  auto* column = DialogBody::column(this);
  column->addWidget(DialogBody::line(QStringLiteral("Enter a descriptive name for your new folder"),
                                     QStringLiteral("addFolderPrompt")));
  column->addSpacing(LibraryMetrics::DialogBody::fieldGap);
  nameField_ = new DesktopModalTextField(QStringLiteral("Enter folder name"));
  nameField_->setObjectName(QStringLiteral("folderNameField"));
  nameField_->setMaxLength(FolderNameRule::maxLength);
  // Messages first appear on submitting; typing only updates or clears one already shown.
  nameField_->setOnChanged([this](const QString& text) { setErrorText(messageAfterEdit(errorText_, text)); });
  nameField_->setOnSubmitted([this](const QString&) {
    // Return bypasses the button, so it needs its own check for a running creation.
    if (!isCreating_) create();
  });
  column->addWidget(nameField_);

  // Both buttons are made without a parent here; show() hands them to the modal as its actions.
  cancelButton_ = new DesktopModalCancelButton;
  cancelButton_->setObjectName(QStringLiteral("addFolderCancelButton"));
  createButton_ = new DesktopModalActionButton(QStringLiteral("Create"));
  createButton_->setObjectName(QStringLiteral("addFolderCreateButton"));
  // This also gives the Create button its first handler. No modal is set yet, so only the buttons
  // change.
  setCreating(false);
}

QCoro::Task<std::optional<Folder>> DesktopAddFolderDialog::show(QWidget* context, LibraryProvider& library,
                                                                const TeamProvider& teams,
                                                                OnFolderCreated onFolderCreated) {
  auto* dialog = new DesktopAddFolderDialog(library, teams, std::move(onFolderCreated));
  auto* modal = new DesktopModal(QStringLiteral("Create New Folder"), dialog,
                                 {dialog->cancelButton(), dialog->createButton()});
  modal->setCardWidth(Metrics::cardWidth);
  dialog->setModal(modal);
  auto opened = DialogRoute::open(context, modal, {DesktopModal::barrierColor(), true});
  const QVariant value = co_await opened;
  // A route closed without a folder, by the barrier for instance, yields a value that doesn't
  // convert.
  if (!value.canConvert<Folder>()) co_return std::nullopt;
  co_return value.value<Folder>();
}

QString DesktopAddFolderDialog::messageAfterEdit(const QString& shownMessage, const QString& text) {
  // With no message showing, a half-typed name isn't judged. After "No team selected", an edit
  // that makes a valid name clears the message.
  if (shownMessage.isEmpty()) return {};
  return FolderNameRule::validateFolderName(text).value_or(QString());
}

std::optional<Folder> DesktopAddFolderDialog::createdFolder(const QList<Folder>& folders, const QString& name) {
  for (const Folder& folder : folders) {
    // The match is exact, including case; if several folders share the name, the earliest in the
    // list wins.
    if (folder.name == name) return folder;
  }
  if (folders.isEmpty()) return std::nullopt;
  return folders.last();
}

void DesktopAddFolderDialog::setModal(DesktopModal* modal) {
  modal_ = modal;
  // Passes the present state on to the card, which missed the call made in the constructor.
  setCreating(isCreating_);
}

// A coroutine that can outlive the dialog: after each point where the dialog may have gone, it
// checks self before touching a member. Each failure path after setCreating(true) must call
// setCreating(false), or the dialog stays locked.
QCoro::Task<> DesktopAddFolderDialog::create() {
  const std::optional<QString> message = FolderNameRule::validateFolderName(nameField_->text());
  if (message || isCreating_) {
    setErrorText(message.value_or(QString()));
    co_return;
  }
  setCreating(true);
  setErrorText({});

  const QString teamId = teams_.selectedTeamId();
  if (teamId.isEmpty()) {
    setErrorText(QStringLiteral("No team selected"));
    setCreating(false);
    co_return;
  }
  const QString name = nameField_->text().trimmed();
  // The guard turns null if the dialog is destroyed during the wait; the local reference reaches
  // the library without going through this.
  QPointer<DesktopAddFolderDialog> self(this);
  LibraryProvider& library = library_;

  QString failure;
  try {
    auto creation = library.createFolder(teamId, name);
    co_await creation;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  // The barrier may have closed the dialog meanwhile: the folder exists, nobody hears of it.
  if (!self || !self->isStillShown()) co_return;
  if (!failure.isEmpty()) {
    setErrorText(QStringLiteral("Failed to create folder: ") + failure);
    setCreating(false);
    co_return;
  }

  // A creation that didn't throw may still have left its error in the folder state.
  const FolderState& folders = library.folders();
  if (!folders.error.isEmpty()) {
    setErrorText(QStringLiteral("Failed to create folder: ") + folders.error);
    setCreating(false);
    co_return;
  }
  const std::optional<Folder> folder = createdFolder(folders.data, name);
  if (!folder) {
    setErrorText(QStringLiteral("Failed to create folder: no folder in the list"));
    setCreating(false);
    co_return;
  }
  if (onFolderCreated_) onFolderCreated_(*folder);
  // The callback is foreign code and may have destroyed the dialog.
  if (!self) co_return;
  DialogRoute::pop(this, QVariant::fromValue(*folder));
}

void DesktopAddFolderDialog::setCreating(bool creating) {
  isCreating_ = creating;
  cancelButton_->setEnabled(!creating);
  createButton_->setLoading(creating);
  // While a creation runs the button has no handler. Otherwise the handler discards the returned
  // task, and the coroutine runs on by itself.
  createButton_->setOnPressed(creating ? std::function<void()>() : [this] { create(); });
  if (modal_) modal_->setBusy(creating);
}

void DesktopAddFolderDialog::setErrorText(const QString& text) {
  errorText_ = text;
  nameField_->setErrorText(text);
}

// The widget can still exist after its route has closed, so a live pointer alone doesn't prove the
// dialog is on screen.
bool DesktopAddFolderDialog::isStillShown() const {
  const DialogRoute* route = DialogRoute::of(const_cast<DesktopAddFolderDialog*>(this));
  return route && !route->isClosed();
}

}  // namespace app

/*
 * Shows the rename form in a modal, sends the trimmed name to the file service and, once it is
 * stored, hands it to the provider and to the caller's callback before closing. Enter in the field
 * and the Save button both run the same coroutine, with saving_ holding off a second request. The
 * dialog may be destroyed while that request is pending, so the coroutine works on copies and
 * reaches members through a guarded pointer afterwards.
 */
#include "features/transcript/SpeakerNameDialog.h"

#include "features/selected_video/SelectedVideoProvider.h"
#include "utils/Logger.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DesktopModalTextField.h"
#include "widgets/DialogRoute.h"
#include "widgets/ShowToast.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace app {
namespace {

const Logger& log() {
  static const Logger logger(QStringLiteral("SpeakerNameDialog"));
  return logger;
}

}  // namespace

SpeakerNameDialog::SpeakerNameDialog(Args args, SelectedVideoProvider& provider, FileSystemService files,
                                     QWidget* parent)
    : QWidget(parent), args_(std::move(args)), provider_(&provider), files_(files) {
  setObjectName(QStringLiteral("speakerNameDialog"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  text_ = new DesktopModalTextField(QStringLiteral("Enter speaker name"), this);
  text_->setObjectName(QStringLiteral("speakerNameField"));
  text_->setText(args_.currentName);
  text_->setOnSubmitted([this](const QString&) { updateSpeakerName(); });
  column->addWidget(text_);
  // Made without a parent, since show() hands it to the modal as an action beside Cancel.
  save_ = new DesktopModalActionButton(QStringLiteral("Save"), [this] { updateSpeakerName(); });
  save_->setObjectName(QStringLiteral("speakerNameSave"));
}

SpeakerNameDialog* SpeakerNameDialog::show(QWidget* context, Args args, SelectedVideoProvider& provider,
                                           FileSystemService files) {
  auto* dialog = new SpeakerNameDialog(std::move(args), provider, files);
  auto* cancel = new DesktopModalCancelButton([dialog] { dialog->close(); });
  cancel->setObjectName(QStringLiteral("speakerNameCancel"));
  auto* modal = new DesktopModal(QStringLiteral("Rename Speaker"), dialog, {cancel, dialog->save_});
  DialogRoute::push(context, modal, DialogRoute::Options{DesktopModal::barrierColor(), true});
  dialog->field()->setFocus();
  // With the current name selected, typing replaces it at once.
  dialog->field()->selectAll();
  return dialog;
}

QLineEdit* SpeakerNameDialog::field() const { return text_->lineEdit(); }

void SpeakerNameDialog::close() { DialogRoute::pop(this); }

QCoro::Task<> SpeakerNameDialog::updateSpeakerName() {
  const QString name = text_->text().trimmed();
  // A blank name is not sent, and Enter pressed while a request is pending does not start a second
  // one.
  if (name.isEmpty() || saving_) co_return;
  QPointer<SpeakerNameDialog> self(this);
  saving_ = true;
  save_->setLoading(true);
  log().info(QStringLiteral("Updating speaker name for ID: ") + args_.speakerId);
  // These copies live in the coroutine's frame, so the ids, the callback and the service outlast a
  // dialog destroyed during the wait.
  const Args args = args_;
  FileSystemService files = files_;
  auto updateSpeakerCall = files.updateSpeaker(args.fileId, args.speakerId, name);
  const bool stored = co_await updateSpeakerCall;
  if (stored) {
    log().info(QStringLiteral("Successfully updated speaker name via API"));
    // The provider is tracked by its own QPointer because it can go away separately from the
    // dialog. The callback below runs even without the dialog, so it must guard whatever it
    // captures.
    if (self && self->provider_) self->provider_->updateSpeakerName(args.speakerId, name);
    if (args.onUpdated) args.onUpdated(name);
    if (self) self->close();
  } else {
    const QString error = QStringLiteral("Exception: Failed to update speaker name");
    log().severe(QStringLiteral("Error updating speaker name"), error);
    if (self) {
      ToastOptions toast;
      toast.isError = true;
      toast.durationMs = kSnackBarMs;
      toast.actionLabel = QStringLiteral("Dismiss");
      toast.onActionPressed = [] {};  // the toast hides itself
      toast.expiresWithAction = true;
      showToast(self, QStringLiteral("Failed to update speaker name: ") + error, toast);
    }
  }
  // Tested again because the callback or the closing above may have ended the dialog. After a
  // failure this reset is what allows another try.
  if (self) {
    self->saving_ = false;
    self->save_->setLoading(false);
  }
}

}  // namespace app

/*
 * Builds the delete question and the toasts for folder changes. confirmDelete() waits on a modal
 * and boils its answer down to a bool, while showToast() places a card straight on the top-level
 * window, so it can outlive the sheet that asked for it, and leaves its removal to a timer object
 * parented to the card.
 */
#include "features/library/widgets/FolderDialogs.h"

#include "features/library/LibraryMetrics.h"
#include "widgets/DialogBody.h"
#include "theme.h"
#include "utils/Clock.h"
#include "widgets/CustomToast.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DialogRoute.h"

#include <QLabel>
#include <QPointer>

namespace app {
namespace {

using M = LibraryMetrics::LibraryLayout;

// Removes its toast when its time is up.
class ToastLife : public QObject {
 public:
  // As a child of the toast it is deleted along with it, so nobody has to hold it. The weak
  // pointer covers a toast that went with its window before the time was up.
  explicit ToastLife(QWidget* toast) : QObject(toast) {
    QPointer<QWidget> target(toast);
    timer_ = Clock::current().singleShot(std::chrono::milliseconds(M::toastLifeMs), [target] {
      if (target) target->deleteLater();
    });
  }

 private:
  ClockTimer timer_;
};

}  // namespace

QString FolderDialogs::deleteConfirmationText(const QString& name) {
  return QStringLiteral("This will delete the folder \"%1\" and all its contents. This action cannot be undone.").arg(name);
}

QCoro::Task<bool> FolderDialogs::confirmDelete(QWidget* context, QString name) {
  auto* text = DialogBody::line(deleteConfirmationText(name), QStringLiteral("deleteFolderText"));
  text->setMaximumWidth(M::deleteTextMaxWidth);
  auto* cancel = new DesktopModalCancelButton;  // closes with no answer: false
  cancel->setObjectName(QStringLiteral("deleteFolderCancelButton"));
  auto* confirm = new DesktopModalActionButton(QStringLiteral("Delete"));
  confirm->setObjectName(QStringLiteral("deleteFolderConfirmButton"));
  confirm->setDestructive(true);
  confirm->setOnPressed([confirm] { DialogRoute::pop(confirm, true); });
  DesktopModal::ShowOptions options;
  options.barrierDismissible = false;
  auto asking = DesktopModal::show(context, QStringLiteral("Delete Folder"), text, {cancel, confirm}, options);
  const QVariant answer = co_await asking;
  co_return answer.toBool();
}

void FolderDialogs::showToast(QWidget* context, const QString& message, bool isError) {
  QWidget* host = context ? context->window() : nullptr;
  if (!host) return;
  CustomToast::Content content;
  content.message = message;
  content.isError = isError;
  content.icon = isError ? Glyph::crossCircleThick : Glyph::checkCircle;
  auto* toast = new CustomToast(content, host);
  toast->setObjectName(QStringLiteral("folderToast"));
  // The width cap is set before sizeHint() is asked, so that the hint can respect it. In a window
  // 1000 wide, a card of 400 starts at x = 300.
  toast->setMaximumCardWidth(host->width());
  const QSize size = toast->sizeHint();
  toast->setGeometry((host->width() - size.width()) / 2, M::toastTop, size.width(), size.height());
  new ToastLife(toast);
  // A child added to a visible window stays hidden until it is shown; raise() then puts it over
  // the siblings already there.
  toast->show();
  toast->raise();
}

}  // namespace app

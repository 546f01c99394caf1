/*
 * Asks the user what to do with a pending item and turns the pressed button into an action. show()
 * builds the sentence and the buttons, opens the modal and suspends until it closes; each button
 * closes it with its own number, which is mapped to an action at the end. Retry is offered only
 * when there is something to upload again.
 */
#include "features/library/rows/PendingItemActionsDialog.h"

#include "features/library/rows/FileRowText.h"
#include "features/library/rows/PendingRowLook.h"
#include "widgets/DialogBody.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DialogRoute.h"

#include <QLabel>
#include <QPointer>

#include <memory>

namespace app {
namespace {

// What the dialog's buttons close it with.
constexpr int kRetry = 1;
constexpr int kCancel = 2;

}  // namespace

QString PendingItemActionsDialog::description(const PendingItem& item) {
  const QString name = QLatin1Char('"') + FileRowText::cut(item.displayName, kNameLength) + QLatin1Char('"');
  switch (item.type) {
    case PendingItemType::linkUpload: return QStringLiteral("The link ") + name + QStringLiteral(" couldn't be imported.");
    case PendingItemType::fileUpload: return name + QStringLiteral(" couldn't be uploaded.");
    case PendingItemType::recording: break;
  }
  // Only recordings get this far, since the other two types return inside the switch.
  if (item.recovered) {
    return QStringLiteral("Your recording ") + name +
           QStringLiteral(" was recovered from its backup after the app closed during it, but couldn't be uploaded.");
  }
  return QStringLiteral("Your recording ") + name + QStringLiteral(" couldn't be uploaded.");
}

QCoro::Task<std::optional<PendingItemAction>> PendingItemActionsDialog::show(QWidget* context, PendingItem item) {
  auto* text = DialogBody::line(description(item), QStringLiteral("pendingActionsDescription"));
  // Cancel closes with a value of its own: "cancel" is an answer, a dismissal is none.
  auto self = std::make_shared<QPointer<QWidget>>();
  // The callback is needed before the button exists, so it captures a shared holder that is filled
  // right after construction. The QPointer inside turns null when the button is destroyed, and the
  // callback then does nothing.
  auto* cancel = new DesktopModalCancelButton([self] {
    if (*self) DialogRoute::pop(*self, kCancel);
  });
  *self = cancel;
  cancel->setObjectName(QStringLiteral("pendingActionsCancel"));
  QList<QWidget*> actions{cancel};
  // The same condition that sets canRetry in the row's look, so row and dialog agree on when a
  // retry is possible.
  if (item.state == PendingItemState::failed && PendingRowLook::hasBackup(item)) {
    auto* retry = new DesktopModalActionButton(QStringLiteral("Retry"));
    retry->setObjectName(QStringLiteral("pendingActionsRetry"));
    retry->setIcon(Glyph::refresh);
    retry->setOnPressed([retry] { DialogRoute::pop(retry, kRetry); });
    actions << retry;
  }
  auto asking = DesktopModal::show(context, QStringLiteral("Upload Incomplete"), text, actions);
  const QVariant answer = co_await asking;
  // An invalid value means no button was pressed, so it must be told apart before toInt(), which
  // would turn it into 0 and so into a cancel.
  if (!answer.isValid()) co_return std::nullopt;
  co_return answer.toInt() == kRetry ? PendingItemAction::retry : PendingItemAction::cancel;
}

}  // namespace app

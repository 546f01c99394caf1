/*
 * Opens a modal with a notice and an OK button, waits until it closes and completes with nullopt;
 * the token is not used.
 */
#include "features/sharing/CloneShareDialog.h"

#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DialogRoute.h"

#include <QLabel>
#include <QPointer>

namespace app {

QCoro::Task<std::optional<CloneShareResult>> CloneShareDialog::show(QWidget* context, QString token) {
  Q_UNUSED(token);
  auto* text = new QLabel(QStringLiteral("Importing shared recordings is not available in this version yet."));
  text->setWordWrap(true);
  auto* ok = new DesktopModalActionButton(QStringLiteral("OK"));
  QPointer<DesktopModalActionButton> weak(ok);
  // The button keeps this callback, so it holds only a weak pointer and pops the route only while
  // the button exists.
  ok->setOnPressed([weak] {
    if (weak) DialogRoute::pop(weak);
  });
  const QString title = QStringLiteral("Clone Share Import");
  const QList<QWidget*> actions{ok};
  auto dialog = DesktopModal::show(context, title, text, actions);
  co_await dialog;
  co_return std::nullopt;
}

}  // namespace app

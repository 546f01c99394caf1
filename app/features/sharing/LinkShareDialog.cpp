/*
 * Puts a link into a modal with buttons to copy it or to start a mail with it, and stays suspended
 * until the modal's task completes. The button handlers hold their own copies of the link and
 * report by a toast on the button pressed.
 */
#include "features/sharing/LinkShareDialog.h"

#include "services/UrlLauncher.h"
#include "theme.h"
#include "widgets/ClipboardUtils.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/ShowToast.h"

#include <QLabel>
#include <QPointer>
#include <QUrl>

namespace app {

// Subject and link are escaped separately, so a "&" in the link ("a&b" becomes "a%26b") stays in
// the body instead of starting another mail field.
QUrl LinkShareDialog::mailtoUrl(const QString& link, const QString& subject) {
  // Spaces as %20: mail programs show a "+" of form encoding as it is.
  return QUrl(QStringLiteral("mailto:?subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject)) +
                  QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(link)),
              QUrl::StrictMode);
}

QCoro::Task<> LinkShareDialog::show(QWidget* context, QString link, QString subject, UrlLauncher& launcher) {
  auto* text = new QLabel(link);
  text->setObjectName(QStringLiteral("linkShareText"));
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setFont(Theme::font(Theme::Modal::bodyTextSize));
  auto* copy = new DesktopModalActionButton(QStringLiteral("Copy"));
  copy->setObjectName(QStringLiteral("linkShareCopy"));
  // Becomes null once the button is destroyed; the link is still copied then, but no toast is
  // shown.
  QPointer<DesktopModalActionButton> weakCopy(copy);
  copy->setOnPressed([weakCopy, link] {
    ClipboardUtils::copyToClipboard(link);
    if (weakCopy) {
      ToastOptions toast;
      toast.icon = Glyph::checkCircle;
      showToast(weakCopy, QStringLiteral("Link copied"), toast);
    }
  });
  auto* mail = new DesktopModalActionButton(QStringLiteral("E-mail"));
  mail->setObjectName(QStringLiteral("linkShareMail"));
  QPointer<DesktopModalActionButton> weakMail(mail);
  // The handler keeps a bare pointer, so the launcher must live as long as the button can be
  // pressed.
  UrlLauncher* launch = &launcher;
  mail->setOnPressed([weakMail, launch, link, subject] {
    // The launch comes first in the condition, so it is tried whether or not the button still
    // exists.
    if (!launch->openUrl(mailtoUrl(link, subject)) && weakMail) {
      ToastOptions toast;
      toast.isError = true;
      showToast(weakMail, QStringLiteral("No e-mail program could be opened"), toast);
    }
  });
  DesktopModal::ShowOptions options;
  options.icon = Glyph::share;
  const QList<QWidget*> actions{new DesktopModalCancelButton, copy, mail};
  auto showCall = DesktopModal::show(context, subject, text, actions, options);
  co_await showCall;
}

}  // namespace app

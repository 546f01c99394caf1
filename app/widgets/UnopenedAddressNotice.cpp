/*
 * Builds a small modal holding a sentence, the address in a read-only field and two buttons, then
 * waits until it is closed. All widgets are made up front and handed to DesktopModal, and the copy
 * button works on its own while the coroutine is suspended.
 */
#include "widgets/UnopenedAddressNotice.h"

#include "theme.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/ThemeController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace app {

QString UnopenedAddressNotice::message(const QString& what) {
  return QStringLiteral("Nothing on this computer could open %1. Copy its address and open it where you can:").arg(what);
}

QCoro::Task<> UnopenedAddressNotice::show(QWidget* context, const QString& what, const QString& address) {
  const Theme& theme = ThemeController::current();
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(Theme::Modal::bodyTextSize);
  auto* text = new QLabel(message(what), content);
  text->setWordWrap(true);
  text->setFont(Theme::font(Theme::Modal::bodyTextSize));
  QPalette palette = text->palette();
  palette.setColor(QPalette::WindowText, theme.colors.modalBodyText);
  text->setPalette(palette);
  column->addWidget(text);
  auto* field = new QLineEdit(address, content);
  field->setObjectName(QStringLiteral("unopenedAddressText"));
  field->setReadOnly(true);
  // QLineEdit leaves the cursor at the end of its text, which would scroll a long address so that
  // its beginning is hidden.
  field->setCursorPosition(0);
  column->addWidget(field);

  auto* close = new DesktopModalCancelButton();
  close->setText(QStringLiteral("Close"));
  auto* copy = new DesktopModalActionButton(QStringLiteral("Copy Address"));
  copy->setObjectName(QStringLiteral("copyAddressButton"));
  // The address is captured by value: it is a reference parameter, and the click comes while the
  // coroutine is suspended, when the caller's string may be gone.
  copy->setOnPressed([address, copy] {
    QGuiApplication::clipboard()->setText(address);
    // The label is not set back, but further clicks still copy.
    copy->setText(QStringLiteral("Copied"));
  });
  auto shown = DesktopModal::show(context, QStringLiteral("Could Not Open"), content, {close, copy});
  co_await shown;
}

}  // namespace app

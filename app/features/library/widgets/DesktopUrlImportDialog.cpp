/*
 * Asks for the link of a media page, checks it and passes it to an import function, then closes
 * without waiting for the answer. startImport() serves both Return and the button: it validates,
 * locks the controls through setImporting(), pops the dialog and leaves the rest to runImport(),
 * which works on copies and reports by toast. No error shows until a first attempt fails; after
 * that each edit checks the link again. show() calls setModal() so that the busy state reaches the
 * modal too.
 */
#include "features/library/widgets/DesktopUrlImportDialog.h"

#include "features/library/LibraryMetrics.h"
#include "widgets/DialogBody.h"
#include "features/upload/UploadProvider.h"
#include "utils/Logger.h"
#include "theme.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DesktopModalTextField.h"
#include "widgets/DialogRoute.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace app {
namespace {

Logger& log() {
  static Logger logger(QStringLiteral("DesktopUrlImportDialog"));
  return logger;
}

// The muted link glyph before the text.
class LinkPrefix : public QLabel {
 public:
  // The colour is baked into the pixmap, so the glyph is drawn again on each theme change. The
  // label is the connection's context, so the connection ends with it.
  LinkPrefix() {
    setObjectName(QStringLiteral("linkPrefix"));
    const int size = Theme::TextField::textSize;
    setFixedSize(size, size);
    const auto apply = [this, size] {
      const Theme::Colors& c = ThemeController::current().colors;
      setPixmap(glyphPixmap(Glyph::link, size, c.textFieldPlaceholder, devicePixelRatioF()));
    };
    apply();
    QObject::connect(&ThemeController::instance(), &ThemeController::changed, this, apply);
  }
};

}  // namespace

DesktopUrlImportDialog::DesktopUrlImportDialog(QString folderId, QString teamId, ImportLink importLink,
                                               QWidget* parent)
    : QWidget(parent), folderId_(std::move(folderId)), teamId_(std::move(teamId)), importLink_(std::move(importLink)) {
  setObjectName(QStringLiteral("urlImportDialog"));
  auto* column = DialogBody::column(this);
  column->addWidget(DialogBody::line(QStringLiteral("Import from platforms like YouTube, Vimeo, and more"),
                                     QStringLiteral("urlImportPrompt")));
  column->addSpacing(LibraryMetrics::DialogBody::noteGap);
  column->addWidget(DialogBody::note(QStringLiteral("Availability may be limited based on platform restrictions"),
                                     QStringLiteral("urlImportNote")));
  column->addSpacing(LibraryMetrics::DialogBody::fieldGap);
  linkField_ = new DesktopModalTextField(QStringLiteral("https://"));
  linkField_->setObjectName(QStringLiteral("urlField"));
  linkField_->lineEdit()->setInputMethodHints(Qt::ImhUrlCharactersOnly);
  linkField_->setPrefix(new LinkPrefix);
  // Typing goes through messageAfterEdit(), so it can change or clear a message but not raise the
  // first one.
  linkField_->setOnChanged([this](const QString& text) { setErrorText(messageAfterEdit(errorText_, text)); });
  linkField_->setOnSubmitted([this](const QString&) {
    if (!isImporting_) startImport();
  });
  column->addWidget(linkField_);

  // The two buttons are not put into the column: show() passes them to the modal as its actions.
  cancelButton_ = new DesktopModalCancelButton;
  cancelButton_->setObjectName(QStringLiteral("urlImportCancelButton"));
  importButton_ = new DesktopModalActionButton(QStringLiteral("Import Media"));
  importButton_->setObjectName(QStringLiteral("urlImportButton"));
  importButton_->setIcon(Glyph::download);
  // Comes last because it reaches into both buttons; it also gives the import button its handler.
  setImporting(false);
}

QCoro::Task<> DesktopUrlImportDialog::show(QWidget* context, QString folderId, QString teamId, ImportLink importLink) {
  auto* dialog = new DesktopUrlImportDialog(std::move(folderId), std::move(teamId), std::move(importLink));
  auto* modal = new DesktopModal(QStringLiteral("Import from URL"), dialog,
                                 {dialog->cancelButton(), dialog->importButton()});
  // Set before the modal opens, so that its busy state matches the dialog's from the start.
  dialog->setModal(modal);
  auto opened = DialogRoute::open(context, modal, {DesktopModal::barrierColor(), true});
  co_await opened;
}

QCoro::Task<> DesktopUrlImportDialog::show(QWidget* context, QString folderId, QString teamId, UploadProvider& uploads) {
  auto showing = show(context, std::move(folderId), std::move(teamId), importThrough(uploads));
  co_await showing;
}

DesktopUrlImportDialog::ImportLink DesktopUrlImportDialog::importThrough(UploadProvider& uploads) {
  // The function can be called after the provider is gone; the weak pointer then makes the answer
  // false, which ends in the failure notice. The capture is read only before the co_await.
  QPointer<UploadProvider> provider(&uploads);
  return [provider](QString folderId, QString teamId, QString link) -> QCoro::Task<bool> {
    if (!provider) co_return false;
    auto importing = provider->importUrl(folderId, teamId, link);
    const bool accepted = co_await importing;
    co_return accepted;
  };
}

std::optional<QString> DesktopUrlImportDialog::validateLink(const QString& text) {
  const QString link = text.trimmed();
  if (link.isEmpty()) return QStringLiteral("Please enter a URL");
  // Strict parsing rejects malformed text instead of repairing it. Text without a scheme, such as
  // "videos/1", fails, as does an ftp link or one ending in "#t"; a query such as "?t=1" is
  // allowed.
  const QUrl url(link, QUrl::StrictMode);
  // Absolute: a scheme and no fragment.
  const QString scheme = url.scheme().toLower();
  if (url.isValid() && !url.hasFragment() && (scheme == u"http" || scheme == u"https")) return std::nullopt;
  return QStringLiteral("Please enter a valid URL");
}

// Stays silent while no message is shown. Once "Please enter a URL" is up, typing "h" turns it
// into "Please enter a valid URL", and a link that passes clears it.
QString DesktopUrlImportDialog::messageAfterEdit(const QString& shownMessage, const QString& text) {
  if (shownMessage.isEmpty()) return {};
  return validateLink(text).value_or(QString());
}

void DesktopUrlImportDialog::setModal(DesktopModal* modal) {
  modal_ = modal;
  setImporting(isImporting_);
}

void DesktopUrlImportDialog::startImport() {
  const QString link = linkField_->text().trimmed();
  const std::optional<QString> message = validateLink(link);
  setErrorText(message.value_or(QString()));
  if (message || isImporting_) return;
  setImporting(true);
  setErrorText({});
  // Taken before the pop, while the dialog still sits in the window that is to carry the notice.
  QPointer<QWidget> window(this->window());
  DialogRoute::pop(this);
  // The members are copied into the coroutine here, after the pop, so this relies on the pop not
  // deleting the dialog on the spot.
  runImport(window, importLink_, folderId_, teamId_, link);  // runs on after the dialog
}

// Static and by value throughout, because the dialog can be gone when the import answers. A false
// answer, an exception and an empty function lead to the same failure notice; only the exception
// is logged.
QCoro::Task<> DesktopUrlImportDialog::runImport(QPointer<QWidget> window, ImportLink importLink, QString folderId,
                                                QString teamId, QString link) {
  bool handedOver = false;
  try {
    if (importLink) {
      auto importing = importLink(folderId, teamId, link);
      handedOver = co_await importing;
    }
  } catch (const std::exception& e) {
    log().severe(QStringLiteral("Error importing URL: ") + QString::fromUtf8(e.what()));
  }
  // The promise of a notice only once the service took the link on.
  if (handedOver) {
    showToast(window, QStringLiteral("We will notify you when the import is complete"), {.icon = Glyph::checkCircle});
  } else {
    showToast(window, QStringLiteral("Failed to import URL"), {.icon = Glyph::crossCircleThick, .isError = true});
  }
}

// Keeps the flag, both buttons and the modal in step. Taking the handler away makes the import
// button inert while an import is handed over. The modal is optional, since the constructor calls
// this before there is one.
void DesktopUrlImportDialog::setImporting(bool importing) {
  isImporting_ = importing;
  cancelButton_->setEnabled(!importing);
  importButton_->setLoading(importing);
  importButton_->setOnPressed(importing ? std::function<void()>() : [this] { startImport(); });
  if (modal_) modal_->setBusy(importing);
}

void DesktopUrlImportDialog::setErrorText(const QString& text) {
  errorText_ = text;
  linkField_->setErrorText(text);
}

}  // namespace app

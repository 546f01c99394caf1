#pragma once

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
class UploadProvider;

// Asks for the link of a media page and hands its import to the upload
// state; closes as soon as it is handed over. The body of a DesktopModal
// "Import from URL".
class DesktopUrlImportDialog : public QWidget {
  Q_OBJECT

 public:
  // Starts the import of `link` into the team's folder; true when the
  // service took it. The upload state's link import serves.
  using ImportLink = std::function<QCoro::Task<bool>(QString folderId, QString teamId, QString link)>;

  DesktopUrlImportDialog(QString folderId, QString teamId, ImportLink importLink, QWidget* parent = nullptr);

  // Opens the dialog over `context`'s window (a click on the barrier closes
  // it) and resolves once it has closed.
  static QCoro::Task<> show(QWidget* context, QString folderId, QString teamId, ImportLink importLink);
  // The same, handing the link to the upload state's import.
  static QCoro::Task<> show(QWidget* context, QString folderId, QString teamId, UploadProvider& uploads);
  static ImportLink importThrough(UploadProvider& uploads);

  // The link rule on the trimmed text: a message, or none when valid.
  static std::optional<QString> validateLink(const QString& text);
  static QString messageAfterEdit(const QString& shownMessage, const QString& text);

  bool isImporting() const { return isImporting_; }
  QString errorText() const { return errorText_; }
  DesktopModalTextField* linkField() const { return linkField_; }
  DesktopModalActionButton* importButton() const { return importButton_; }
  DesktopModalCancelButton* cancelButton() const { return cancelButton_; }
  void setModal(DesktopModal* modal);

  // Return and "Import Media" run it; inert while one is handed over.
  void startImport();

 private:
  void setImporting(bool importing);
  void setErrorText(const QString& text);
  static QCoro::Task<> runImport(QPointer<QWidget> window, ImportLink importLink, QString folderId,
                                 QString teamId, QString link);

  QString folderId_;
  QString teamId_;
  ImportLink importLink_;
  bool isImporting_ = false;
  QString errorText_;
  DesktopModalTextField* linkField_ = nullptr;
  DesktopModalActionButton* importButton_ = nullptr;
  DesktopModalCancelButton* cancelButton_ = nullptr;
  QPointer<DesktopModal> modal_;
};

}  // namespace app

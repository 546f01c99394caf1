#pragma once

#include "features/upload/ImportData.h"
#include "features/upload/UploadData.h"

#include <QList>
#include <QObject>

#include <QCoroTask>

namespace app {

// The state holder of uploads and link imports in progress: the rows the
// sidebar shows while media is on its way into the library. The transfers
// themselves belong to the upload pipeline; until it exists uploadFile and
// importUrl refuse (a subclass, or a test's fake, does the work).
class UploadProvider : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Copies: later changes do not alter a list already handed out.
  QList<UploadData> activeUploads() const { return activeUploads_; }
  QList<ImportData> activeImports() const { return activeImports_; }

  // Uploads the local file at `localPath` into the team's folder under
  // `fileName`; true once its file record reached the library. Never raises.
  virtual QCoro::Task<bool> uploadFile(QString localPath, QString teamId, QString folderId, QString fileName);
  // Hands a media link to the service's import; true when it was accepted.
  // Never raises.
  virtual QCoro::Task<bool> importUrl(QString folderId, QString teamId, QString link);

  // Rows of uploads that run elsewhere.
  void addFileToUploads(const UploadData& upload);
  // Every row with that id goes; notifies also when none did.
  void removeFileFromUploads(const QString& fileId);

  // Where a link import starts: appends it and notifies.
  void addImport(const ImportData& import);
  // The first import with that file id takes the status; none: nothing happens.
  void updateImportStatus(const QString& fileId, ImportStatus status);
  // Every import with that file id goes; notifies also when none did.
  void removeImport(const QString& fileId);

 signals:
  void changed();

 private:
  QList<UploadData> activeUploads_;
  QList<ImportData> activeImports_;
};

}  // namespace app

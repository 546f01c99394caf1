#pragma once

#include "features/upload/ImportData.h"
#include "features/upload/UploadData.h"
#include "services/models/multipart_upload/MultipartUploadSession.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace app {

class ApiClient;
class FileArrivals;
class MultipartUploadService;
class UploadService;

// The state holder of uploads and link imports in progress: the rows the
// sidebar shows while media is on its way into the library. Files up to
// kSingleUploadLimit go by one presigned PUT, larger ones in parts; a
// finished file is handed to the library. Every upload and import is keyed
// by an id of its own, so two of the same name never touch each other's
// rows or sessions. UI thread only.
class UploadProvider : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kSingleUploadLimit = 10 * 1024 * 1024;

  // Finished files go to `library` (the library); without one they go
  // nowhere (tests' fakes). Without a client (fakes that replace the
  // uploads) an upload fails with an AppException.
  explicit UploadProvider(FileArrivals* library = nullptr, ApiClient* api = nullptr, QObject* parent = nullptr);
  ~UploadProvider() override;

  // Copies: later changes do not alter a list already handed out.
  QList<UploadData> activeUploads() const { return activeUploads_; }
  QList<ImportData> activeImports() const { return activeImports_; }

  // Uploads the local file at `localPath` into the team's folder under
  // `fileName`; true once its file record reached the library. Never raises.
  virtual QCoro::Task<bool> uploadFile(QString localPath, QString teamId, QString folderId, QString fileName);
  // The recorder client's upload through `holder` (its HolderUpload):
  // uploadFile, with `onProgress` hearing this file's row. Answers false
  // once the holder is gone.
  static std::function<QCoro::Task<bool>(QString localPath, QString teamId, QString folderId, QString fileName,
                                         std::function<void(double)> onProgress)>
  recorderUpload(UploadProvider& holder);
  // Hands a media link to the service's import; true when it was accepted
  // (a placeholder file is then in the library). Never raises.
  virtual QCoro::Task<bool> importUrl(QString folderId, QString teamId, QString link);

  // Rows of uploads that run elsewhere.
  void addFileToUploads(const UploadData& upload);
  // Raises the first row with that id to `fraction`; an unknown id, a lower
  // fraction or a non-number changes nothing.
  void updateFileProgress(const QString& fileId, double fraction);
  // Every row with that id goes; notifies also when none did.
  void removeFileFromUploads(const QString& fileId);

  // Where a link import starts: appends it and notifies.
  void addImport(const ImportData& import);
  // The first import with that file id takes the status; none: nothing happens.
  void updateImportStatus(const QString& fileId, ImportStatus status);
  // Every import with that file id goes; notifies also when none did.
  void removeImport(const QString& fileId);

  // The provisional name of a link import, shown until the service names it.
  static QString extractFileNameFromUrl(const QString& link);
  // The placeholder record of an accepted import: defaults first, then every
  // key of the service's "data".
  static QJsonObject importPlaceholder(const QJsonObject& data, const QString& teamId, const QString& folderId,
                                       const QDateTime& now);

 signals:
  void changed();

 private:
  struct Progress {
    QString folderId;
    QString fileId;
    QString fileName;
    double fraction = 0.0;
  };

  ApiClient& api() const;
  UploadService& uploadService();
  MultipartUploadService& multipartService();
  // The start time in ms as text, made unique: two starts in one millisecond
  // get consecutive values.
  QString nextTemporaryId();
  void appendRow(const UploadData& row);
  // The row under `from`, if still listed, moves to the service's id.
  void rekeyRow(const QString& from, const QString& to);
  void applyProgress(const Progress& progress);
  void removeRows(const QString& fileId);

  // `rowId` follows the upload's current key, so a failure removes only its row.
  QCoro::Task<bool> uploadSingle(QString localPath, QString teamId, QString folderId, QString fileName,
                                 QString& rowId);
  QCoro::Task<bool> uploadMultipart(QString localPath, QString teamId, QString folderId, QString fileName,
                                    QString contentType, QString& rowId);
  QCoro::Task<> abortSession(QString fileId);

  FileArrivals* library_;
  ApiClient* api_;
  std::unique_ptr<UploadService> uploadService_;
  std::unique_ptr<MultipartUploadService> multipartService_;
  QList<UploadData> activeUploads_;
  QList<ImportData> activeImports_;
  QHash<QString, MultipartUploadSession> multipartSessions_;  // by file id
  qint64 lastTemporaryMs_ = 0;
};

}  // namespace app

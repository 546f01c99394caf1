#pragma once

#include "services/models/FinalizeUploadResponse.h"
#include "services/models/GetUploadUrlResponse.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

namespace app {

class ApiClient;
class StorageHttpClient;

// The service's single-request upload (an upload URL, one streamed PUT of
// the file, finalize) and the import of a media link. Failures raise with
// the messages the callers show; nothing is retried here. UI thread only.
class UploadService {
 public:
  using Progress = std::function<void(qint64 sent, qint64 total)>;

  // Progress is passed on at most this often, and published when it moved by kPublishStep.
  static constexpr qint64 kProgressIntervalMs = 16;
  static constexpr double kPublishStep = 0.01;

  // Without a storage client the service keeps one of its own.
  explicit UploadService(ApiClient& api, StorageHttpClient* storage = nullptr);
  ~UploadService();
  UploadService(const UploadService&) = delete;
  UploadService& operator=(const UploadService&) = delete;

  QCoro::Task<GetUploadUrlResponse> getUploadUrl(QString fileName, QString folderId, QString teamId,
                                                 QString contentType);
  // Streams the file to the presigned URL; `name` gives the content type.
  // Raises unless the storage answered 200, so a failed PUT is never finalised.
  QCoro::Task<> uploadFile(QString filePath, QString uploadUrl, Progress onProgress, QString name);
  QCoro::Task<FinalizeUploadResponse> finalizeUpload(QString teamId, QString folderId, QString fileId, QString fileName);
  // The answer body as it came; the caller reads "success" and "data".
  QCoro::Task<QJsonObject> importUrl(QString url, QString folderId, QString teamId);

  // The MIME type of a file name's extension (compared lower-case).
  static QString contentTypeFor(const QString& name);

  // The last published progress of a single upload (shared by concurrent ones).
  double uploadProgress() const { return uploadProgress_; }

 private:
  void handleUploadError();

  ApiClient& api_;
  std::unique_ptr<StorageHttpClient> ownStorage_;
  StorageHttpClient& storage_;
  double uploadProgress_ = 0.0;
};

}  // namespace app

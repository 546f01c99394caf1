#pragma once

#include "services/MultipartUploadConfig.h"
#include "services/RetryConfig.h"
#include "services/models/multipart_upload/ChunkInfo.h"
#include "services/models/multipart_upload/MultipartInitResponse.h"
#include "services/models/multipart_upload/MultipartUploadSession.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QIODevice;

namespace app {

class ApiClient;
class StorageHttpClient;

// Uploads a local file in parts: init for a team and folder, 5 MiB parts
// three at a time to presigned URLs (a part the storage refuses goes through
// the service's fallback form), then finalize or abort. The file is never
// read whole: each part streams from its window of the file. It
// never aborts by itself: on a failure after the init its caller aborts,
// then reports.
// UI thread only.
class MultipartUploadService {
 public:
  using Progress = std::function<void(double fraction)>;  // 0 to 1

  static const RetryConfig kInitRetry;
  static const RetryConfig kChunkRetry;
  static const RetryConfig kFinalizeRetry;
  // The byte-fed operations retry on tables of their own.
  static const RetryConfig kChunkedInitRetry;
  static const RetryConfig kChunkDataRetry;
  static const RetryConfig kChunkDataPutRetry;
  static constexpr std::chrono::milliseconds kFinalizeSettle{500};

  // Without a storage client the service keeps one of its own.
  MultipartUploadService(MultipartUploadConfig config, ApiClient& api, StorageHttpClient* storage = nullptr);
  ~MultipartUploadService();
  MultipartUploadService(const MultipartUploadService&) = delete;
  MultipartUploadService& operator=(const MultipartUploadService&) = delete;

  const MultipartUploadConfig& config() const { return config_; }

  // A session whose parts are all still to upload.
  QCoro::Task<MultipartUploadSession> initializeUpload(QString filePath, QString fileName, QString contentType,
                                                       QString teamId, QString folderId, QString source);
  // Every part after the upload; raises the first failure of a batch.
  QCoro::Task<QList<ChunkInfo>> uploadChunksParallel(QList<ChunkInfo> chunks, Progress onProgress,
                                                     MultipartUploadSession session);
  QCoro::Task<ChunkInfo> uploadChunk(ChunkInfo chunk, std::function<void(double)> onProgress,
                                     MultipartUploadSession session);
  // The finalize answer body; callers read "success" and "data"."file".
  QCoro::Task<QJsonObject> finalizeUpload(MultipartUploadSession session, QString fileName);
  static QJsonObject buildFinalizeFilePayload(const MultipartUploadSession& session,
                                              const std::optional<QString>& name = std::nullopt);
  // Never raises.
  QCoro::Task<> abortMultipartUpload(MultipartUploadSession session);
  QCoro::Task<> pulseMultipartUpload(QString fileId, QString folderId, QString teamId);

  // Byte-fed uploads: a native sender hands over each part's bytes. The
  // session has no file, no size and keeps no parts; there is no fallback
  // form and no 4xx rule, and finalize checks no parts.
  QCoro::Task<MultipartUploadSession> initializeChunkedUpload(QString contentType, QString fileName, QString folderId,
                                                              QString source, QString teamId);
  QCoro::Task<ChunkInfo> uploadChunkData(QByteArray bytes, int partNumber, MultipartUploadSession session);
  QCoro::Task<QJsonObject> finalizeChunkedUpload(MultipartUploadSession session);

  static QList<ChunkInfo> calculateChunks(qint64 totalSize, qint64 chunkSize);
  // (bytes of the parts marked uploaded + the reporting part's share) / all bytes, in 0..1.
  static double calculateTotalProgress(const QList<ChunkInfo>& chunks, int index, double fraction);
  // "512 B", "1.50 KB", "5.00 MB", "1.00 GB".
  static QString formatSize(qint64 bytes);

 private:
  QCoro::Task<QString> getUploadUrl(int partNumber, const MultipartUploadSession& session);
  QCoro::Task<QString> uploadToS3(const ChunkInfo& chunk, const MultipartUploadSession& session, QString uploadUrl,
                                  std::function<void(double)> onProgress);
  // One storage PUT of `body` (open, kept alive by the caller, all of it
  // sent); the storage's tag without quotes.
  QCoro::Task<QString> putPart(QIODevice* body, QString uploadUrl, std::function<void(double)> onProgress);
  QCoro::Task<MultipartInitResponse> requestInit(QString path, QJsonObject body, RetryConfig retry,
                                                 QString operationName, std::function<QString(int)> describeStatus);
  QCoro::Task<QJsonObject> requestFinalize(QString path, QJsonObject body, QString operationName);
  QCoro::Task<QString> uploadToBackend(const ChunkInfo& chunk, const MultipartUploadSession& session,
                                       std::function<void(double)> onProgress);
  QString sessionPath(const char* step, const MultipartUploadSession& session) const;

  MultipartUploadConfig config_;
  ApiClient& api_;
  std::unique_ptr<StorageHttpClient> ownStorage_;
  StorageHttpClient& storage_;
};

}  // namespace app

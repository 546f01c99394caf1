#pragma once

#include "features/library/pending/PendingItemUploader.h"

#include <QNetworkAccessManager>

namespace app {

class ApiClient;

// Uploads a recovered recording as a multipart upload of 5 MiB parts through
// presigned URLs, into the item's folder. For now the small form: parts one
// after the other, no single-upload fallback.
class PendingItemUploadHelper : public PendingItemUploader {
 public:
  static constexpr qint64 kPartSize = 5 * 1024 * 1024;
  static constexpr const char* kSource = "multipart-retry-upload-macos";

  // Without a client the app-wide one serves.
  explicit PendingItemUploadHelper(ApiClient* client = nullptr);

  QCoro::Task<FinalizeUploadResponse> uploadFile(QString contentType, QString filePath, PendingItem item,
                                                 Progress onProgress, QString teamId, QString fileName) override;

 private:
  ApiClient& client_;
  QNetworkAccessManager network_;
};

}  // namespace app

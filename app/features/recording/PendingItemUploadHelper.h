#pragma once

#include "features/pending/PendingItemUploader.h"
#include "services/UploadHelperPaths.h"

namespace app {

class ApiClient;

// Uploads the backup of a recording whose upload failed into the item's
// folder: a multipart upload first, whatever the size, then a single upload
// when the multipart path fails. Keeps no upload state; several uploads may
// run at once. UI thread only.
class PendingItemUploadHelper : public PendingItemUploader {
 public:
  explicit PendingItemUploadHelper(ApiClient& client);

  // Raises the single upload's failure when both paths fail.
  QCoro::Task<FinalizeUploadResponse> uploadFile(QString contentType, QString filePath, PendingItem item,
                                                 Progress onProgress, QString teamId, QString fileName) override;

 private:
  UploadHelperPaths paths_;
};

}  // namespace app

#pragma once

#include "services/models/FinalizeUploadResponse.h"
#include "services/models/PendingItem.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace app {

// Uploads a recovered recording as a new library file into the item's folder.
class PendingItemUploader {
 public:
  using Progress = std::function<void(double fraction)>;  // 0 to 1

  virtual ~PendingItemUploader() = default;
  // Raises when the upload fails.
  virtual QCoro::Task<FinalizeUploadResponse> uploadFile(QString contentType, QString filePath, PendingItem item,
                                                         Progress onProgress, QString teamId, QString fileName) = 0;
};

}  // namespace app

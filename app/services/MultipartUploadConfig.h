#pragma once

#include <QtGlobal>

namespace app {

// The constant settings of one MultipartUploadService.
struct MultipartUploadConfig {
  qint64 chunkSize = 5 * 1024 * 1024;  // the part size
  int maxConcurrent = 3;               // parts in flight at once
};

}  // namespace app

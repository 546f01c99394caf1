#pragma once

#include "services/models/multipart_upload/UploadSourceType.h"

#include <QString>

namespace app {

// The "source" text of each kind of multipart upload.
class UploadSourceResolver {
 public:
  static QString resolve(UploadSourceType type);
};

}  // namespace app

#pragma once

#include <QString>

namespace runner {

// What the multipart init route hands back; both go into the session record.
struct MacMultipartInitResponse {
  QString fileId;    // the service's id of the file being created
  QString uploadId;  // the object store's id of the multipart upload
};

}  // namespace runner

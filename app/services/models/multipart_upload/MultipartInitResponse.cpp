/*
 * Reads both ids as required texts and fills the struct in declaration order, fileId before
 * uploadId.
 */
#include "services/models/multipart_upload/MultipartInitResponse.h"

#include "services/models/JsonReader.h"

namespace app {

MultipartInitResponse MultipartInitResponse::fromJson(const QJsonObject& data) {
  const JsonReader r(data);
  return MultipartInitResponse{r.requiredText(QStringLiteral("fileId")), r.requiredText(QStringLiteral("uploadId"))};
}

}  // namespace app

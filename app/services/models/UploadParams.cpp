/*
 * Builds the upload grant from JSON, filling fileId and then uploadUrl in declaration order.
 */
#include "services/models/UploadParams.h"

#include "services/models/JsonReader.h"

namespace app {

UploadParams UploadParams::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  return UploadParams{r.requiredText(QStringLiteral("fileId")), r.requiredText(QStringLiteral("uploadUrl"))};
}

}  // namespace app

/*
 * Turns one stored JSON object into a CachedUpload, checking more keys than it keeps.
 */
#include "features/upload/CachedUpload.h"

#include "services/models/JsonReader.h"

namespace app {

CachedUpload CachedUpload::fromMap(const QJsonObject& json) {
  const JsonReader r(json);
  CachedUpload upload;
  upload.filePath = r.requiredText(QStringLiteral("filePath"));
  upload.fileName = r.requiredText(QStringLiteral("fileName"));
  // These three reads discard their results; they run only for their checks.
  r.requiredDateTime(QStringLiteral("dateAdded"));
  r.optionalText(QStringLiteral("sourceType"));
  r.optionalText(QStringLiteral("url"));
  return upload;
}

}  // namespace app

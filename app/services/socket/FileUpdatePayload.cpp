/*
 * Checks a file update and keeps its three required texts.
 */
#include "services/socket/FileUpdatePayload.h"

#include "services/models/JsonReader.h"

namespace app {

FileUpdatePayload FileUpdatePayload::fromJson(const QJsonValue& json) {
  const JsonReader r(JsonReader::asObject(json));
  // Called for its type check; the result is dropped, as the struct has no field for it.
  r.optionalText(QStringLiteral("parentId"));
  return FileUpdatePayload{r.requiredText(QStringLiteral("teamId")), r.requiredText(QStringLiteral("fileId")),
                           r.requiredText(QStringLiteral("name"))};
}

}  // namespace app

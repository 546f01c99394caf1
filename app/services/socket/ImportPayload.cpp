/*
 * Checks an import update and keeps its four required texts.
 */
#include "services/socket/ImportPayload.h"

#include "services/models/JsonReader.h"

namespace app {

ImportPayload ImportPayload::fromJson(const QJsonValue& json) {
  const JsonReader r(JsonReader::asObject(json));
  // These results are dropped: the calls are here to reject a value of the wrong type.
  for (const char* key : {"parentId", "url", "updatedAt"}) r.optionalText(QLatin1String(key));
  return ImportPayload{r.requiredText(QStringLiteral("fileId")), r.requiredText(QStringLiteral("teamId")),
                       r.requiredText(QStringLiteral("name")), r.requiredText(QStringLiteral("status"))};
}

}  // namespace app

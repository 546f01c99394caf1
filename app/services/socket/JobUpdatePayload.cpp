#include "services/socket/JobUpdatePayload.h"

#include "services/models/JsonReader.h"

namespace app {

JobUpdatePayload JobUpdatePayload::fromJson(const QJsonValue& json) {
  const JsonReader r(JsonReader::asObject(json));
  // Checked, not kept: the open recording reloads its details instead.
  for (const char* key : {"status", "updatedAt", "requesterId"}) r.optionalText(QLatin1String(key));
  for (const char* key : {"progress", "timeToComplete"}) r.optionalNumber(QLatin1String(key));
  r.optionalInteger(QStringLiteral("position"));
  return JobUpdatePayload{r.requiredText(QStringLiteral("recordingId")), r.requiredText(QStringLiteral("job"))};
}

}  // namespace app

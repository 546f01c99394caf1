/*
 * Reads and writes the connected services as three sections, each delegated to its own type.
 * Google and Zoom are single records, while webhooks are a list; all three keys are written even
 * when nothing is connected.
 */
#include "services/models/IntegrationsData.h"

#include "services/models/JsonReader.h"
#include "services/models/JsonWriter.h"

namespace app {

IntegrationsData IntegrationsData::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  return IntegrationsData{r.record<GoogleIntegration>(QStringLiteral("google")),
                          r.record<ZoomIntegration>(QStringLiteral("zoom")),
                          r.records<WebhookIntegration>(QStringLiteral("webhooks"))};
}

QJsonObject IntegrationsData::toJson() const {
  return {{QStringLiteral("google"), google.toJson()},
          {QStringLiteral("zoom"), zoom.toJson()},
          {QStringLiteral("webhooks"), JsonWriter::list(webhooks)}};
}

}  // namespace app

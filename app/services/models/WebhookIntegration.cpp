/*
 * Reads and writes a name and URL under the same two keys, so fromJson can take back what toJson
 * gives.
 */
#include "services/models/WebhookIntegration.h"

#include "services/models/JsonReader.h"

namespace app {

WebhookIntegration WebhookIntegration::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  return WebhookIntegration{r.text(QStringLiteral("name")), r.text(QStringLiteral("url"))};
}

QJsonObject WebhookIntegration::toJson() const {
  return {{QStringLiteral("name"), name}, {QStringLiteral("url"), url}};
}

}  // namespace app

/*
 * Splits an update into type and payload, and joins them again.
 */
#include "services/socket/SocketMessage.h"

#include "services/models/JsonReader.h"

namespace app {

SocketMessage SocketMessage::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  const QJsonValue payload = r.value(QStringLiteral("payload"));
  // An undefined value would make QJsonObject drop the key in toJson, so it becomes null.
  return SocketMessage{r.requiredText(QStringLiteral("type")), payload.isUndefined() ? QJsonValue() : payload};
}

QJsonObject SocketMessage::toJson() const {
  return {{QStringLiteral("type"), type}, {QStringLiteral("payload"), payload}};
}

}  // namespace app

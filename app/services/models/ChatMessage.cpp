/*
 * Builds a chat message from its JSON.
 */
#include "services/models/ChatMessage.h"

#include "services/models/JsonReader.h"

namespace app {

ChatMessage ChatMessage::fromMap(const QJsonObject& json) {
  const JsonReader r(json);
  // Called only for its check; the value is dropped.
  r.optionalDateTime(QStringLiteral("timestamp"));
  return ChatMessage{r.text(QStringLiteral("role")), r.text(QStringLiteral("content"))};
}

}  // namespace app

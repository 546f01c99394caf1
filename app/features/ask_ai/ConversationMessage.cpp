/*
 * Turns one stored chat message from JSON into its struct through a JsonReader, which also checks
 * the optional timestamp before it is dropped.
 */
#include "features/ask_ai/ConversationMessage.h"

#include "services/models/JsonReader.h"

namespace app {

ConversationMessage ConversationMessage::fromJson(const QJsonObject& json) {
  const JsonReader reader(json);
  ConversationMessage out;
  out.role = reader.requiredText(QStringLiteral("role"));
  out.content = reader.requiredText(QStringLiteral("content"));
  reader.optionalText(QStringLiteral("timestamp"));  // checked, not kept
  return out;
}

}  // namespace app

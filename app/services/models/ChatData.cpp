#include "services/models/ChatData.h"

#include "services/models/JsonReader.h"

namespace app {

ChatData ChatData::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  r.text(QStringLiteral("status"), QStringLiteral("idle"));  // not kept, but must be text
  ChatData c;
  // Suggestions are a nicety: anything that is not a list of objects is skipped.
  const QJsonValue suggestions = r.value(QStringLiteral("suggestions"));
  if (suggestions.isArray()) {
    const QJsonArray list = suggestions.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
      if (!list[i].isObject()) continue;
      const QJsonObject entry = list[i].toObject();
      c.suggestions.append(JsonReader::within(QStringLiteral("suggestions"), [&] {
        return JsonReader::withinElement(i, [&] { return Suggestion::fromJson(entry); });
      }));
    }
  }
  c.conversation = r.list<ChatMessage>(QStringLiteral("conversation"), [](const QJsonValue& v) {
    return ChatMessage::fromMap(JsonReader::asObject(v));
  });
  c.sessionId = r.text(QStringLiteral("sessionId"));
  return c;
}

}  // namespace app

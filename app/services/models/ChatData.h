#pragma once

#include "services/models/ChatMessage.h"
#include "services/models/Suggestion.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace app {

// The stored chat of a recording, from its details.
struct ChatData {
  QList<Suggestion> suggestions;
  QList<ChatMessage> conversation;  // oldest first
  QString sessionId;

  static ChatData fromJson(const QJsonObject& json);
  friend bool operator==(const ChatData&, const ChatData&) = default;
};

}  // namespace app

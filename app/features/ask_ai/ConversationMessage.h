#pragma once

#include <QJsonObject>
#include <QString>

namespace app {

// One message of a stored Ask AI session.
struct ConversationMessage {
  QString role;
  QString content;

  // "role" and "content" are required texts; a "timestamp" may be a text or absent and is not kept.
  static ConversationMessage fromJson(const QJsonObject& json);
  friend bool operator==(const ConversationMessage&, const ConversationMessage&) = default;
};

}  // namespace app

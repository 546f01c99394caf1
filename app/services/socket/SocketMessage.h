#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace app {

// One "update" event of the service's Socket.IO connection: what changed
// ("file", "job", "import", "usage", "rag", "pong") and its payload.
struct SocketMessage {
  QString type;
  QJsonValue payload;  // any JSON value; null when absent

  // A JsonReadError when "type" is missing or not text.
  static SocketMessage fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
};

}  // namespace app

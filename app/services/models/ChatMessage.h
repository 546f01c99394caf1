#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

namespace app {

// One stored message of a recording's chat.
struct ChatMessage {
  QString role;  // "user" or "assistant"
  QString content;

  // A "timestamp", when present, must be ISO-8601 text; it is not kept.
  static ChatMessage fromMap(const QJsonObject& json);
  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

inline std::size_t qHash(const ChatMessage& m, std::size_t seed = 0) noexcept {
  return (qHash(m.role) ^ qHash(m.content)) ^ seed;
}

}  // namespace app

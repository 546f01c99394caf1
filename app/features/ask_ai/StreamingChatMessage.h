#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace app {

// One message of an Ask AI conversation. A plain value: a change is a new message.
struct StreamingChatMessage {
  QString role;  // "user" or "assistant"
  QString content;  // an assistant message being streamed: everything received so far
  std::optional<QString> timestamp;  // local ISO-8601 text without a zone
  // An answer whose stream broke or failed: the text so far, not the whole answer.
  bool cut = false;
  // What went wrong with this answer, while its conversation is in memory;
  // never stored, so an answer read back has none.
  std::optional<QString> failure;

  // Stamped with the app clock's local time.
  static StreamingChatMessage user(const QString& content);
  static StreamingChatMessage assistant(const QString& content);

  StreamingChatMessage copyWith(const QString& newContent) const;
  bool isUser() const { return role == QLatin1String("user"); }
  bool isAssistant() const { return role == QLatin1String("assistant"); }

  // "timestamp" only when present, "cut" only when set; never the failure.
  QJsonObject toJson() const;
  // "role" and "content" must be texts (a JsonReadError otherwise); a
  // "timestamp" that is not a text is left out; "cut" counts only as true.
  static StreamingChatMessage fromJson(const QJsonObject& json);
  // For logs: the content cut to 50 characters.
  QString toString() const;

  friend bool operator==(const StreamingChatMessage&, const StreamingChatMessage&) = default;
};

}  // namespace app

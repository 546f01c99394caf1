/*
 * Builds the messages of a conversation and carries them to and from JSON. New messages are
 * stamped on creation, while a message read back keeps its stored stamp. Role and content are read
 * strictly and the other fields leniently, so a record without them still loads.
 */
#include "features/ask_ai/StreamingChatMessage.h"

#include "services/models/IsoDateTime.h"
#include "services/models/JsonReader.h"
#include "utils/Clock.h"

namespace app {
namespace {

QString localNow() { return IsoDateTime::fromQDateTime(Clock::current().now().toLocalTime()).toIsoString(); }

}  // namespace

StreamingChatMessage StreamingChatMessage::user(const QString& content) {
  return {QStringLiteral("user"), content, localNow()};
}

StreamingChatMessage StreamingChatMessage::assistant(const QString& content) {
  return {QStringLiteral("assistant"), content, localNow()};
}

// Only the content changes: the copy keeps the original's stamp, its cut mark and its failure.
StreamingChatMessage StreamingChatMessage::copyWith(const QString& newContent) const {
  return {role, newContent, timestamp, cut, failure};
}

QJsonObject StreamingChatMessage::toJson() const {
  QJsonObject json{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
  if (timestamp) json.insert(QStringLiteral("timestamp"), *timestamp);
  // Left out when false, which fromJson reads back as false.
  if (cut) json.insert(QStringLiteral("cut"), true);
  return json;
}

StreamingChatMessage StreamingChatMessage::fromJson(const QJsonObject& json) {
  const JsonReader reader(json);
  StreamingChatMessage out;
  out.role = reader.requiredText(QStringLiteral("role"));
  out.content = reader.requiredText(QStringLiteral("content"));
  const QJsonValue stamp = json.value(QStringLiteral("timestamp"));
  // The text is taken over unparsed, so a stamp that is no valid time is kept as it stands.
  if (stamp.isString()) out.timestamp = stamp.toString();
  out.cut = json.value(QStringLiteral("cut")).toBool(false);
  return out;
}

QString StreamingChatMessage::toString() const {
  const QString shown = content.size() > 50 ? content.left(50) + QStringLiteral("...") : content;
  return QStringLiteral("StreamingChatMessage(role: ") + role + QStringLiteral(", content: ") + shown + QLatin1Char(')');
}

}  // namespace app

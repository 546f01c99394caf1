/*
 * Reads one stored conversation from JSON and derives the two short texts that name and date it.
 * Both texts are worked out from the fields at each call, and the caller passes in the current
 * time, so no clock is read here.
 */
#include "features/ask_ai/MultiFileSession.h"

#include "services/models/JsonReader.h"

namespace app {

MultiFileSession MultiFileSession::fromJson(const QJsonObject& json) {
  const JsonReader reader(json);
  MultiFileSession out;
  out.id = reader.requiredText(QStringLiteral("_id"));
  out.fileIds = reader.list<QString>(QStringLiteral("fileIds"), &JsonReader::asText);
  out.conversation = reader.records<ConversationMessage>(QStringLiteral("conversation"));
  out.updatedAt = reader.requiredDateTime(QStringLiteral("updatedAt")).toQDateTime();
  reader.requiredDateTime(QStringLiteral("createdAt"));
  reader.optionalText(QStringLiteral("teamId"));
  return out;
}

QString MultiFileSession::title() const {
  for (const ConversationMessage& message : conversation) {
    if (message.role != QLatin1String("user")) continue;
    // Exactly 50 characters stay whole; 51 become the first 50 and the dots. An empty first user
    // message gives an empty title, not "Untitled".
    return message.content.size() > 50 ? message.content.left(50) + QStringLiteral("...") : message.content;
  }
  return QStringLiteral("Untitled");
}

QString MultiFileSession::timeAgo(const QDateTime& now) const {
  const qint64 seconds = updatedAt.secsTo(now);
  // Also covers an updatedAt later than `now`, where the difference is negative.
  if (seconds < 60) return QStringLiteral("Just now");
  const qint64 minutes = seconds / 60;
  if (minutes < 60) return QStringLiteral("%1m ago").arg(minutes);
  const qint64 hours = minutes / 60;
  if (hours < 24) return QStringLiteral("%1h ago").arg(hours);
  const qint64 days = hours / 24;
  // Each division drops its remainder, so 13 days read "1w ago".
  if (days >= 7) return QStringLiteral("%1w ago").arg(days / 7);
  return QStringLiteral("%1d ago").arg(days);
}

}  // namespace app

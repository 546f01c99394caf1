#pragma once

#include "features/ask_ai/ConversationMessage.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace app {

// One stored multi-recording Ask AI conversation, as the session list returns it.
struct MultiFileSession {
  QString id;  // "_id"
  QStringList fileIds;
  QList<ConversationMessage> conversation;
  QDateTime updatedAt;

  // "_id", "updatedAt" and "createdAt" are required (both times ISO-8601;
  // "createdAt" is checked, then dropped); a wrong type fails the read with
  // a JsonReadError.
  static MultiFileSession fromJson(const QJsonObject& json);

  // The first user message, cut to 50 characters and "...", or "Untitled".
  QString title() const;
  // "Just now", "5m ago", "3h ago", "6d ago", "2w ago" as of `now`.
  QString timeAgo(const QDateTime& now) const;
};

}  // namespace app

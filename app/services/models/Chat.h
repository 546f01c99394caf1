#pragma once

#include "services/RequestStatus.h"
#include "services/models/ChatMessage.h"
#include "services/models/ChatView.h"
#include "services/models/Suggestion.h"

#include <QList>
#include <QString>

namespace app {

// The chat state of the open recording. The default value is the empty chat.
struct Chat {
  RequestStatus status = RequestStatus::idle;
  QList<Suggestion> suggestions;
  QList<ChatMessage> conversation;  // oldest first
  ChatView view = ChatView::compact;
  QString sessionId;  // empty without a session on the service

  // The same suggestions with a new conversation, session and status.
  Chat copyWith(QList<ChatMessage> newConversation, QString newSessionId, RequestStatus newStatus) const {
    return Chat{newStatus, suggestions, std::move(newConversation), ChatView::compact, std::move(newSessionId)};
  }
  friend bool operator==(const Chat&, const Chat&) = default;
};

}  // namespace app

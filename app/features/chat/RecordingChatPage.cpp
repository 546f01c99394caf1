/*
 * Translates the detail screen's props into chat inputs and keeps one chat with its view for the
 * recording on show. setProps is the way in: it builds the chat on the first call, refreshes its
 * inputs while the file id stays the same, and replaces it when the id changes.
 */
#include "features/chat/RecordingChatPage.h"

#include "features/detail/DetailScreenRules.h"

#include <QVBoxLayout>

namespace app {

RecordingChatPage::RecordingChatPage(ChatInterfaceView::Deps deps, ChatInterface::Backends backends, QWidget* parent)
    : DetailChat(parent), deps_(std::move(deps)), backends_(std::move(backends)) {
  setObjectName(QStringLiteral("recordingChat"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
}

ChatInterface::Inputs RecordingChatPage::inputsFrom(const DetailChatProps& props) const {
  ChatInterface::Inputs in;
  in.recordingId = props.fileId;
  for (const QJsonObject& m : props.messages) in.initialMessages.append(m);
  // The props use an empty string for no session while the chat uses an empty optional; the update
  // callback below converts back the other way.
  if (!props.sessionId.isEmpty()) in.sessionId = props.sessionId;
  in.status = DetailScreenRules::chatStatus(props.status);
  in.suggestionPrompts = props.suggestions;
  // A callback is wrapped only when it is set, as a wrapper around an empty one would look set to
  // the chat.
  if (props.onSeek) {
    in.onSeek = [seek = props.onSeek](std::chrono::milliseconds at) { seek(at.count()); };
  }
  in.onChatCleared = props.onChatCleared;
  in.isSharedView = props.isSharedView;
  in.ownerTeamId = props.ownerTeamId;
  in.transcript = props.transcript;
  if (props.onChatUpdated) {
    in.onChatUpdated = [done = props.onChatUpdated](const QJsonArray& messages, const QString& status,
                                                    const std::optional<QString>& sessionId) {
      QList<QJsonObject> list;
      for (const QJsonValue& m : messages) list.append(m.toObject());
      done(list, status, sessionId.value_or(QString()));
    };
  }
  return in;
}

void RecordingChatPage::setProps(const DetailChatProps& props) {
  // Another recording starts a chat of its own.
  if (chat_ && props.fileId != fileId_) {
    chat_->dispose();
    // Deleting the chat also clears the QPointer, which sends the code below to the building
    // branch; the old view is its child and goes with it.
    delete chat_;
  }
  fileId_ = props.fileId;
  if (chat_) {
    chat_->updateInputs(inputsFrom(props));
    return;
  }
  chat_ = new ChatInterface(inputsFrom(props), backends_, this);
  layout()->addWidget(chat_);
  auto* column = new QVBoxLayout(chat_);
  column->setContentsMargins(0, 0, 0, 0);
  // Copied, not moved, because the next recording's view needs the same deps again.
  ChatInterfaceView::Deps deps = deps_;
  deps.recordingId = props.fileId;
  view_ = new ChatInterfaceView(*chat_, std::move(deps), chat_);
  column->addWidget(view_);
}

}  // namespace app

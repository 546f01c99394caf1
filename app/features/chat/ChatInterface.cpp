#include "features/chat/ChatInterface.h"

#include "features/chat/ChatAnswerBubble.h"
#include "features/chat/ChatQuestionBubble.h"
#include "features/chat/ChatRoute.h"
#include "features/chat/ChatTimestampLinks.h"
#include "features/ask_ai/GeminiChatService.h"
#include "features/rating/AppRatingService.h"
#include "utils/Logger.h"

#include <stdexcept>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("ChatInterface"));
  return instance;
}

const QString kSorry = QStringLiteral("Sorry, I encountered an error. Please try again.");

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Lists differ when their lengths differ or some element differs; object
// equality here is the equality of their JSON texts.
bool differ(const QJsonArray& a, const QJsonArray& b) { return a != b; }

// Nothing of this chat is in flight when it is built, so a stored
// "pending" is an answer that was stopped or timed out before it was told.
RequestStatus settled(RequestStatus status) {
  return status == RequestStatus::pending ? RequestStatus::succeeded : status;
}

}  // namespace

ChatInterface::ChatInterface(Inputs inputs, Backends backends, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), backends_(std::move(backends)), files_(backends_.api) {
  messages_ = inputs_.initialMessages;
  suggestionPrompts_ = inputs_.suggestionPrompts;
  status_ = settled(inputs_.status);
  sessionId_ = inputs_.sessionId;
}

ChatInterface::~ChatInterface() { dispose(); }

QJsonObject ChatInterface::message(const QString& sender, const QString& text) {
  return QJsonObject{{QStringLiteral("sender"), sender}, {QStringLiteral("message"), text}};
}

StreamingChatService& ChatInterface::streaming() {
  return backends_.streaming ? *backends_.streaming : StreamingChatService::instance();
}

QCoro::Task<> ChatInterface::sendChatMessage(QString text) {
  if (disposed_ || text.trimmed().isEmpty()) co_return;
  // The view offers only Stop while an answer is awaited; a second caller gets nothing either.
  if (isAwaitingAnswer_) co_return;
  ChatRoute::Inputs in;
  in.recordingId = inputs_.recordingId;
  in.isSharedView = inputs_.isSharedView;
  in.hasTranscript = inputs_.transcript.has_value();
  in.ownerTeamId = inputs_.ownerTeamId;
  if (!(in.isSharedView && (in.hasTranscript || in.ownerTeamId)) && backends_.selectedTeamId) {
    in.selectedTeamId = backends_.selectedTeamId();
  }
  in.videoAnalyzerOn = videoAnalyzerOn_;
  in.addedFileIds = addedFileIds_;
  in.sessionId = sessionId_;
  const ChatRoute route = ChatRoute::choose(in);
  switch (route.kind) {
    case ChatRoute::Kind::noTeam:
      logger().severe(QStringLiteral("No team ID available"));
      toast(QStringLiteral("Unable to send message. Please try again."), true);
      co_return;
    case ChatRoute::Kind::shared:
      co_await sendShared(text);
      co_return;
    case ChatRoute::Kind::video:
      co_await sendVideo(text);
      co_return;
    case ChatRoute::Kind::streaming:
      co_await sendStreaming(text, *route.options);
      co_return;
  }
}

int ChatInterface::startQuestion(const QString& text, Route route) {
  ++question_;
  status_ = RequestStatus::pending;
  isAwaitingAnswer_ = true;
  streamedText_.clear();
  messages_.append(message(QStringLiteral("user"), text));
  scrollToQuestionPending_ = true;
  answerTimeout_ = Clock::current().singleShot(kAnswerTimeout, [this, route] { forceResetStreamingState(route); });
  notifyHost();
  thinkingVisible_ = true;
  messages_.append(message(QStringLiteral("assistant"), QString()));
  emit changed();
  return int(messages_.size()) - 1;
}

void ChatInterface::setAnswer(int index, const QString& text) {
  // After a clear the remembered place is gone; the caller treats it as a failure.
  if (index < 0 || index >= messages_.size()) throw std::out_of_range("the answer is no longer in the conversation");
  messages_.replace(index, message(QStringLiteral("assistant"), text));
}

QCoro::Task<> ChatInterface::sendStreaming(QString text, StreamingChatOptions options) {
  const int index = startQuestion(text, Route::streaming);
  const quint64 asked = question_;
  auto cancel = std::make_shared<StreamingChatService::Cancel>();
  cancel_ = cancel;
  QPointer<ChatInterface> self(this);
  const auto shown = [self] { return self && self->isStillShown(); };
  auto gotChunk = std::make_shared<bool>(false);

  StreamingChatCallbacks callbacks;
  callbacks.onChunk = [this, shown, index, gotChunk](const QString& soFar) {
    if (!shown()) return;
    try {
      if (!*gotChunk) thinkingVisible_ = false;
      *gotChunk = true;
      streamedText_ = soFar;
      if (index < messages_.size()) messages_.replace(index, message(QStringLiteral("assistant"), soFar));
      emit changed();
    } catch (const std::exception& e) {
      logger().warning(QStringLiteral("Error in onChunk callback: ") + what(e));
    }
  };
  callbacks.onError = [](const QString& error) { logger().severe(QStringLiteral("Streaming error: ") + error); };
  callbacks.onSessionId = [this, shown](const QString& id) {
    logger().info(QStringLiteral("Received session ID: ") + id);
    if (shown()) sessionId_ = id;
  };

  try {
    const StreamingChatResult result = co_await streaming().sendMessage(text, options, std::move(callbacks), cancel);
    if (!shown()) co_return;
    // A later question owns the state now.
    if (asked != question_) co_return;
    if (!*gotChunk) thinkingVisible_ = false;
    answerTimeout_.cancel();
    cancel_.reset();
    if (result.wasCancelled) {
      logger().info(QStringLiteral("Streaming was cancelled"));
      status_ = RequestStatus::succeeded;
      isAwaitingAnswer_ = false;
      emit changed();
      co_return;
    }
    setAnswer(index, result.fullText.isEmpty() ? streamedText_ : result.fullText);
    status_ = RequestStatus::succeeded;
    isAwaitingAnswer_ = false;
    emit changed();
    notifyHost();
    checkRatingPrompt();
  } catch (const std::exception& e) {
    if (shown()) failSending(QStringLiteral("❌ Error getting AI response"), what(e), Route::streaming);
  }
}

QCoro::Task<> ChatInterface::sendVideo(QString text) {
  const int index = startQuestion(text, Route::video);
  const quint64 asked = question_;
  QPointer<ChatInterface> self(this);
  try {
    const QJsonObject options{{QStringLiteral("video"), QJsonObject{{QStringLiteral("segments"), QJsonArray()}}}};
    // Not a conditional expression: GCC 12 miscompiles co_await inside one.
    // The callee and its captures live in this frame, so a chat closed
    // during the wait frees nothing the request still uses.
    std::optional<QJsonObject> answer;
    if (auto ask = backends_.askMultimodal) {
      answer = co_await ask(inputs_.recordingId, options, text);
    } else {
      FileSystemService files = files_;
      answer = co_await files.askAiMultimodal(inputs_.recordingId, options, text);
    }
    if (!self || disposed_) co_return;
    if (asked == question_) answerTimeout_.cancel();
    thinkingVisible_ = false;
    // A late answer of an older question fills its bubble; the status is the newer one's.
    const auto settle = [&](RequestStatus status) {
      if (asked == question_) status_ = status;
    };
    if (!answer) {
      setAnswer(index, QStringLiteral("Failed to analyze video. Please try again."));
      settle(RequestStatus::failed);
    } else {
      const QJsonValue reply = answer->contains(QStringLiteral("answer")) ? answer->value(QStringLiteral("answer"))
                                                                         : answer->value(QStringLiteral("content"));
      setAnswer(index, reply.toString());
      if (answer->contains(QStringLiteral("sessionId"))) sessionId_ = answer->value(QStringLiteral("sessionId")).toString();
      settle(RequestStatus::succeeded);
    }
    if (asked == question_) isAwaitingAnswer_ = false;
    emit changed();
    notifyHost();
  } catch (const std::exception& e) {
    if (self && !disposed_) failSending(QStringLiteral("❌ Error getting AI response"), what(e), Route::video);
  }
}

QCoro::Task<> ChatInterface::sendShared(QString text) {
  logger().info(QStringLiteral("Using Gemini for shared view chat"));
  const int index = startQuestion(text, Route::shared);
  const quint64 asked = question_;
  QPointer<ChatInterface> self(this);
  try {
    const QString transcript = GeminiChatService::formatTranscriptAsXml(inputs_.transcript);
    // The conversation before the new question and its empty answer. Cutting
    // after dropping the empty answers would let the question itself in.
    QJsonArray history;
    for (qsizetype i = 0; i + 2 < messages_.size(); ++i) {
      if (!messages_[i].toObject().value(QStringLiteral("message")).toString().isEmpty()) history.append(messages_[i]);
    }
    GeminiChatResult result;
    if (auto ask = backends_.gemini) {  // kept in this frame, as on the video route
      result = co_await ask(history, text, transcript);
    } else {
      GeminiChatService gemini;
      result = co_await gemini.sendMessage(history, text, transcript);
    }
    if (!self || disposed_) co_return;
    if (asked == question_) answerTimeout_.cancel();
    thinkingVisible_ = false;
    setAnswer(index, result.success ? result.text : result.errorMessage.value_or(kSorry));
    if (asked == question_) {
      status_ = RequestStatus::succeeded;
      isAwaitingAnswer_ = false;
    }
    emit changed();
    notifyHost();
    if (result.success) checkRatingPrompt();
  } catch (const std::exception& e) {
    if (self && !disposed_) failSending(QStringLiteral("❌ Error in Gemini chat"), what(e), Route::shared);
  }
}

void ChatInterface::failSending(const QString& logText, const QString& error, Route) {
  logger().severe(logText, error);
  answerTimeout_.cancel();
  status_ = RequestStatus::succeeded;
  isAwaitingAnswer_ = false;
  messages_.append(message(QStringLiteral("assistant"), kSorry));
  thinkingVisible_ = false;
  emit changed();
  notifyHost();
  toast(QStringLiteral("Failed to send message"), true);
}

void ChatInterface::forceResetStreamingState(Route route) {
  if (disposed_ || !isAwaitingAnswer_) return;
  logger().warning(route == Route::shared ? QStringLiteral("Gemini timeout reached - forcing reset")
                                          : QStringLiteral("Streaming timeout reached - forcing reset"));
  answerTimeout_.cancel();
  if (cancel_) cancel_->cancel();
  status_ = RequestStatus::succeeded;
  isAwaitingAnswer_ = false;
  thinkingVisible_ = false;
  emit changed();
  // The host would keep "pending" for good otherwise.
  notifyHost();
}

void ChatInterface::stop() {
  if (disposed_) return;
  if (cancel_) cancel_->cancel();
  answerTimeout_.cancel();
  const bool wasAwaiting = isAwaitingAnswer_;
  isAwaitingAnswer_ = false;
  status_ = RequestStatus::succeeded;
  emit changed();
  if (wasAwaiting) notifyHost();
}

void ChatInterface::checkRatingPrompt() {
  if (ratingPromptShown_) return;
  int answers = 0;
  for (const QJsonValue& m : messages_) {
    if (m.toObject().value(QStringLiteral("sender")).toString() == QLatin1String("assistant")) ++answers;
  }
  if (answers != 1) return;
  ratingTimer_ = Clock::current().singleShot(kRatingDelay, [this] {
    if (disposed_) return;
    ratingPromptShown_ = true;
    if (backends_.showRateDialog) {
      backends_.showRateDialog();
    } else {
      AppRatingService::showRateDialog(this);
    }
  });
}

QCoro::Task<> ChatInterface::clearChatHistory() {
  // While an answer is awaited the view offers no clear; its bubble would be lost.
  if (disposed_ || isAwaitingAnswer_) co_return;
  if (!sessionId_ || sessionId_->isEmpty()) {
    messages_ = QJsonArray();
    status_ = RequestStatus::idle;
    emit changed();
    if (inputs_.onChatCleared) inputs_.onChatCleared();
    co_return;
  }
  QPointer<ChatInterface> self(this);
  FileSystemService files = files_;  // in this frame: the chat may close during the wait
  const bool deleted = co_await files.deleteAskAiSession(inputs_.recordingId, *sessionId_);
  if (!self || disposed_) co_return;
  if (!deleted) {
    logger().severe(QStringLiteral("❌ Error clearing chat history"), QStringLiteral("Failed to clear chat history"));
    toast(QStringLiteral("Failed to clear chat history. Please try again."), true);
    co_return;
  }
  messages_ = QJsonArray();
  status_ = RequestStatus::idle;
  sessionId_.reset();
  addedFileIds_.clear();
  emit changed();
  if (inputs_.onChatCleared) inputs_.onChatCleared();
  notifyHost();
}

void ChatInterface::updateInputs(Inputs next) {
  Inputs previous = std::exchange(inputs_, std::move(next));
  if (isAwaitingAnswer_) return;
  bool changedAny = false;
  if (differ(previous.suggestionPrompts, inputs_.suggestionPrompts)) {
    suggestionPrompts_ = inputs_.suggestionPrompts;
    changedAny = true;
  }
  if (differ(previous.initialMessages, inputs_.initialMessages)) {
    messages_ = inputs_.initialMessages;
    changedAny = true;
  }
  if (previous.status != inputs_.status) {
    status_ = settled(inputs_.status);
    changedAny = true;
  }
  if (previous.sessionId != inputs_.sessionId) {
    sessionId_ = inputs_.sessionId;
    changedAny = true;
  }
  if (changedAny) emit changed();
}

void ChatInterface::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (cancel_) cancel_->cancel();
  cancel_.reset();
  answerTimeout_.cancel();
  ratingTimer_.cancel();
}

void ChatInterface::handleTimestampTap(const QString& target) {
  const auto seconds = ChatTimestampLinks::tapSeconds(target, inputs_.recordingId);
  if (seconds && inputs_.onSeek) inputs_.onSeek(std::chrono::seconds(*seconds));
}

QWidget* ChatInterface::buildMessageItem(int index, QWidget* parent) {
  if (index < 0 || index >= messages_.size()) return nullptr;
  const QJsonObject m = messages_[index].toObject();
  if (m.value(QStringLiteral("sender")).toString() == QLatin1String("assistant")) {
    const bool receiving = isAwaitingAnswer_ && index == messages_.size() - 1;
    QPointer<ChatInterface> self(this);
    return new ChatAnswerBubble(m, receiving, [self](const QString& target) {
      if (self) self->handleTimestampTap(target);
    }, parent);
  }
  auto* bubble = new ChatQuestionBubble(m.value(QStringLiteral("message")).toString(),
                                        [seek = inputs_.onSeek](std::chrono::milliseconds at) {
                                          if (seek) seek(at);
                                        },
                                        parent);
  bubble->setViewWidth(width());
  return bubble;
}

void ChatInterface::notifyHost() {
  if (inputs_.onChatUpdated) inputs_.onChatUpdated(messages_, requestStatusName(status_), sessionId_);
}

void ChatInterface::toast(const QString& text, bool isError) {
  ToastOptions options;
  options.isError = isError;
  if (backends_.toast) {
    backends_.toast(text, options);
  } else {
    showToast(this, text, options);
  }
}

}  // namespace app

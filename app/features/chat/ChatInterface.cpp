/*
 * Runs the conversation about a recording: sendChatMessage() picks a route, startQuestion() adds
 * the question with an empty answer, and the route's coroutine later fills that answer through its
 * AnswerSlot. Two counters guard the waits: question_ tells a reply whether its question is still
 * the latest, conversation_ whether its place still belongs to the same list. When an answer ends,
 * the state is settled first, then changed() informs the view and notifyHost() the host. The
 * timeout, stop() and dispose() end a running stream through the shared cancel_. After a wait,
 * coroutines check that the chat still exists before touching it.
 */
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

// The host keeps sender and text only: its copy of the chat's own
// conversation is the same conversation.
bool sameConversation(const QJsonArray& a, const QJsonArray& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    const QJsonObject x = a[i].toObject();
    const QJsonObject y = b[i].toObject();
    for (const QString& key : {QStringLiteral("sender"), QStringLiteral("message")}) {
      if (x.value(key) != y.value(key)) return false;
    }
  }
  return true;
}

// Nothing of this chat is in flight when it is built, so a stored
// "pending" is an answer that was stopped or timed out before it was told.
RequestStatus settled(RequestStatus status) {
  return status == RequestStatus::pending ? RequestStatus::succeeded : status;
}

}  // namespace

ChatInterface::ChatInterface(Inputs inputs, Backends backends, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), backends_(std::move(backends)), files_(backends_.api) {
  // The members are the chat's working copy and change with the conversation, while inputs_ keeps
  // what the host last passed, which updateInputs() needs for its comparison.
  messages_ = inputs_.initialMessages;
  suggestionPrompts_ = inputs_.suggestionPrompts;
  status_ = settled(inputs_.status);
  sessionId_ = inputs_.sessionId;
}

ChatInterface::~ChatInterface() { dispose(); }

QJsonObject ChatInterface::message(const QString& sender, const QString& text) {
  return QJsonObject{{QStringLiteral("sender"), sender}, {QStringLiteral("message"), text}};
}

// The extra "cut" key is what ChatAnswerBubble reads to show its note; messages without it count
// as whole.
QJsonObject ChatInterface::cutMessage(const QString& text) {
  QJsonObject m = message(QStringLiteral("assistant"), text);
  m.insert(QStringLiteral("cut"), true);
  return m;
}

bool ChatInterface::isCut(const QJsonObject& message) { return message.value(QStringLiteral("cut")).toBool(); }

StreamingChatService& ChatInterface::streaming() {
  // sendStreaming() calls this inside its try block, so a missing client ends as a failed message
  // rather than an escaping exception.
  if (!backends_.streaming) throw std::logic_error("the chat was given no streaming client");
  return *backends_.streaming;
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
  // The selected team is looked up unless a shared view already has a transcript or an owner team
  // to work with. A shared view with neither still asks for it.
  if (!(in.isSharedView && (in.hasTranscript || in.ownerTeamId)) && backends_.selectedTeamId) {
    in.selectedTeamId = backends_.selectedTeamId();
  }
  in.videoAnalyzerOn = videoAnalyzerOn_;
  in.addedFileIds = addedFileIds_;
  in.sessionId = sessionId_;
  const ChatRoute route = ChatRoute::choose(in);
  switch (route.kind) {
    // Refused before startQuestion(), so neither the question nor an empty answer enters the
    // conversation and the status stays as it was.
    case ChatRoute::Kind::noTeam:
      logger().severe(QStringLiteral("No team ID available"));
      toast(QStringLiteral("Unable to send message. Please try again."), true);
      co_return;
    case ChatRoute::Kind::shared: {
      auto sendSharedCall = sendShared(text);
      co_await sendSharedCall;
      co_return;
    }
    case ChatRoute::Kind::video: {
      auto sendVideoCall = sendVideo(text);
      co_await sendVideoCall;
      co_return;
    }
    case ChatRoute::Kind::streaming: {
      // Dereferenced without a test: ChatRoute::choose() has to fill the options whenever it picks
      // the streaming route.
      auto sendStreamingCall = sendStreaming(text, *route.options);
      co_await sendStreamingCall;
      co_return;
    }
  }
}

ChatInterface::AnswerSlot ChatInterface::startQuestion(const QString& text, Route route) {
  // From here on, replies to earlier questions no longer match question_ and cannot change the
  // current status.
  ++question_;
  emit questionAccepted(text);
  status_ = RequestStatus::pending;
  isAwaitingAnswer_ = true;
  failure_.clear();
  streamedText_.clear();
  messages_.append(message(QStringLiteral("user"), text));
  scrollToQuestionPending_ = true;
  answerTimeout_ = Clock::current().singleShot(kAnswerTimeout, [this, route] { forceResetStreamingState(route); });
  // The host is told between the two appends, so the list it gets ends with the question and not
  // with an empty answer.
  notifyHost();
  thinkingVisible_ = true;
  messages_.append(message(QStringLiteral("assistant"), QString()));
  emit changed();
  // The slot remembers the empty answer just added. In a conversation of two messages the question
  // lands at index 2 and the answer at 3, so the slot's index is 3.
  return AnswerSlot{question_, conversation_, int(messages_.size()) - 1};
}

bool ChatInterface::holdsAnswer(const AnswerSlot& slot) const {
  // An index alone proves nothing once the list was cleared or replaced, as another message may
  // sit there. Hence the conversation number is compared first, then the range, then the sender.
  return slot.conversation == conversation_ && slot.index >= 0 && slot.index < messages_.size() &&
         messages_[slot.index].toObject().value(QStringLiteral("sender")).toString() == QLatin1String("assistant");
}

void ChatInterface::setAnswer(const AnswerSlot& slot, const QJsonObject& answer) {
  // After a clear the remembered place is gone, or belongs to a newer
  // question; the caller treats it as a failure.
  if (!holdsAnswer(slot)) throw std::out_of_range("the answer is no longer in the conversation");
  messages_.replace(slot.index, answer);
}

// Moves what has streamed so far into the conversation, for an answer that ends early. It does
// nothing when the slot belongs to an older question, so calling it during a video or shared
// question is harmless. With no text received the empty answer stays as it is.
void ChatInterface::keepStreamedText() {
  if (streamingSlot_.question != question_ || !holdsAnswer(streamingSlot_)) return;
  if (!streamedText_.isEmpty()) messages_.replace(streamingSlot_.index, message(QStringLiteral("assistant"), streamedText_));
  streamingSlot_ = {};
}

QCoro::Task<> ChatInterface::sendStreaming(QString text, StreamingChatOptions options) {
  const AnswerSlot slot = startQuestion(text, Route::streaming);
  streamingSlot_ = slot;
  const quint64 asked = slot.question;
  // Shared with the streaming client, so stop(), the timeout and dispose() can signal the request
  // while this coroutine is suspended.
  auto cancel = std::make_shared<StreamingChatService::Cancel>();
  cancel_ = cancel;
  QPointer<ChatInterface> self(this);
  const auto shown = [self] { return self && self->isStillShown(); };
  // Both flags live on the heap because the callbacks are moved into the client, while this
  // coroutine reads the flags after the wait.
  auto gotChunk = std::make_shared<bool>(false);
  auto broke = std::make_shared<bool>(false);

  StreamingChatCallbacks callbacks;
  callbacks.onChunk = [this, shown, asked, gotChunk](const QString& soFar) {
    // shown() comes first: it tests the QPointer, and only then may the captured `this` be used. A
    // chunk for an older question is ignored, as streamedText_ now belongs to the newer one.
    if (!shown() || asked != question_) return;
    try {
      if (!*gotChunk) thinkingVisible_ = false;
      *gotChunk = true;
      // Only the new tail is copied: holding a shared copy of the whole
      // would make the reader copy all of it on every piece. The bubble in
      // the conversation takes the text when the answer ends.
      if (soFar.size() >= streamedText_.size()) {
        streamedText_.append(QStringView(soFar).mid(streamedText_.size()));
      } else {
        streamedText_ = QString(soFar.constData(), soFar.size());
      }
      emit changed();
    } catch (const std::exception& e) {
      logger().warning(QStringLiteral("Error in onChunk callback: ") + what(e));
    }
  };
  // Only noted here; the flag is evaluated after the wait, where the text received so far decides
  // how the failure is shown.
  callbacks.onError = [broke](const QString& error) {
    logger().severe(QStringLiteral("Streaming error: ") + error);
    *broke = true;
  };
  callbacks.onSessionId = [this, shown](const QString& id) {
    logger().info(QStringLiteral("Received session ID: ") + id);
    if (shown()) sessionId_ = id;
  };

  try {
    auto sendMessageCall = streaming().sendMessage(text, options, std::move(callbacks), cancel);
    const StreamingChatResult result = co_await sendMessageCall;
    // The first step after the wait, since the chat may have been destroyed meanwhile and no
    // member may be read before this.
    if (!shown()) co_return;
    // A later question owns the state now.
    if (asked != question_) co_return;
    // Normally the first chunk hides the thinking indicator; a stream that ended without one
    // leaves that to this line.
    if (!*gotChunk) thinkingVisible_ = false;
    answerTimeout_.cancel();
    cancel_.reset();
    // The host is not notified here: stop() and the timeout, which trigger the cancel, do that
    // themselves.
    if (result.wasCancelled) {
      logger().info(QStringLiteral("Streaming was cancelled"));
      keepStreamedText();
      status_ = RequestStatus::succeeded;
      isAwaitingAnswer_ = false;
      emit changed();
      co_return;
    }
    // The final text is written through the local `slot` below, so the partial text must no longer
    // be put in its place by keepStreamedText().
    streamingSlot_ = {};
    // The result's full text is preferred; the collected chunks stand in when it is empty, as may
    // happen after a broken stream.
    const QString answer = result.fullText.isEmpty() ? streamedText_ : result.fullText;
    if (*broke) {
      // A broken answer is never shown as a whole one: what came stays, marked as cut.
      if (answer.isEmpty()) {
        // With nothing received, the empty answer is removed, so no blank bubble stays behind and
        // failure_ alone explains what happened.
        if (holdsAnswer(slot)) messages_.removeAt(slot.index);
        failure_ = QString::fromLatin1(kNoAnswerFailure);
      } else {
        setAnswer(slot, cutMessage(answer));
        failure_ = QString::fromLatin1(kCutFailure);
      }
      status_ = RequestStatus::failed;
      isAwaitingAnswer_ = false;
      emit changed();
      notifyHost();
      co_return;
    }
    // Throws if the conversation was replaced meanwhile; the catch below then reports it through
    // failSending().
    setAnswer(slot, message(QStringLiteral("assistant"), answer));
    status_ = RequestStatus::succeeded;
    isAwaitingAnswer_ = false;
    emit changed();
    notifyHost();
    checkRatingPrompt();
  } catch (const std::exception& e) {
    if (shown()) failSending(QStringLiteral("❌ Error getting AI response"), what(e), asked);
  }
}

QCoro::Task<> ChatInterface::sendVideo(QString text) {
  const AnswerSlot slot = startQuestion(text, Route::video);
  const quint64 asked = slot.question;
  QPointer<ChatInterface> self(this);
  try {
    const QJsonObject options{{QStringLiteral("video"), QJsonObject{{QStringLiteral("segments"), QJsonArray()}}}};
    // Not a conditional expression: GCC 12 miscompiles co_await inside one.
    // The callee and its captures live in this frame, so a chat closed
    // during the wait frees nothing the request still uses.
    std::optional<QJsonObject> answer;
    if (auto ask = backends_.askMultimodal) {
      auto askCall = ask(inputs_.recordingId, options, text);
      answer = co_await askCall;
    } else {
      FileSystemService files = files_;
      auto askAiMultimodalCall = files.askAiMultimodal(inputs_.recordingId, options, text);
      answer = co_await askAiMultimodalCall;
    }
    if (!self || disposed_) co_return;
    // The timeout and the thinking indicator belong to the latest question, so a late reply must
    // not clear them.
    if (asked == question_) {
      answerTimeout_.cancel();
      thinkingVisible_ = false;
    }
    // A late answer of an older question fills its own bubble; the status is the newer one's.
    const auto settle = [&](RequestStatus status) {
      if (asked == question_) status_ = status;
    };
    // No value means the analysis failed without an exception: the text goes into the waiting
    // answer and the status becomes failed. Exceptions take the other way, through failSending().
    if (!answer) {
      setAnswer(slot, message(QStringLiteral("assistant"), QStringLiteral("Failed to analyze video. Please try again.")));
      settle(RequestStatus::failed);
    } else {
      // "answer" wins whenever the key is present, even with an empty value; "content" is read
      // only when it is absent. A value that is not a string becomes an empty text.
      const QJsonValue reply = answer->contains(QStringLiteral("answer")) ? answer->value(QStringLiteral("answer"))
                                                                         : answer->value(QStringLiteral("content"));
      setAnswer(slot, message(QStringLiteral("assistant"), reply.toString()));
      // A reply without a session id leaves the current one in place, so the conversation goes on
      // in the same session.
      if (answer->contains(QStringLiteral("sessionId"))) sessionId_ = answer->value(QStringLiteral("sessionId")).toString();
      settle(RequestStatus::succeeded);
    }
    if (asked == question_) isAwaitingAnswer_ = false;
    emit changed();
    notifyHost();
  } catch (const std::exception& e) {
    if (self && !disposed_) failSending(QStringLiteral("❌ Error getting AI response"), what(e), asked);
  }
}

QCoro::Task<> ChatInterface::sendShared(QString text) {
  logger().info(QStringLiteral("Using Gemini for shared view chat"));
  const AnswerSlot slot = startQuestion(text, Route::shared);
  const quint64 asked = slot.question;
  QPointer<ChatInterface> self(this);
  try {
    const QString transcript = GeminiChatService::formatTranscriptAsXml(inputs_.transcript);
    // The conversation before the new question and its empty answer. Cutting
    // after dropping the empty answers would let the question itself in.
    QJsonArray history;
    // Leaves out the last two messages, which startQuestion() has just added. For [Q1, A1, Q2,
    // empty] the loop stops after index 1 and the history is [Q1, A1]. Earlier empty answers are
    // skipped as well.
    for (qsizetype i = 0; i + 2 < messages_.size(); ++i) {
      if (!messages_[i].toObject().value(QStringLiteral("message")).toString().isEmpty()) history.append(messages_[i]);
    }
    GeminiChatResult result;
    if (auto ask = backends_.gemini) {  // kept in this frame, as on the video route
      auto askCall = ask(history, text, transcript);
      result = co_await askCall;
    } else {
      if (!backends_.api) throw std::logic_error("the chat was given no API client");
      GeminiChatService gemini(*backends_.api);
      auto sendMessageCall = gemini.sendMessage(history, text, transcript);
      result = co_await sendMessageCall;
    }
    if (!self || disposed_) co_return;
    if (asked == question_) {
      answerTimeout_.cancel();
      thinkingVisible_ = false;
    }
    // An unsuccessful result is shown as an ordinary answer carrying its error text, or the
    // general apology if it has none. The status still becomes succeeded; only the rating prompt
    // is withheld.
    setAnswer(slot, message(QStringLiteral("assistant"), result.success ? result.text : result.errorMessage.value_or(kSorry)));
    if (asked == question_) {
      status_ = RequestStatus::succeeded;
      isAwaitingAnswer_ = false;
    }
    emit changed();
    notifyHost();
    if (result.success) checkRatingPrompt();
  } catch (const std::exception& e) {
    if (self && !disposed_) failSending(QStringLiteral("❌ Error in Gemini chat"), what(e), asked);
  }
}

// Common end for exceptions on the three sending routes. The status becomes succeeded, not failed:
// the failure is carried by the apology added to the conversation and by the toast.
void ChatInterface::failSending(const QString& logText, const QString& error, quint64 asked) {
  logger().severe(logText, error);
  // The answer of a question whose conversation was cleared, while a newer
  // question runs: that one owns the state and the last bubble.
  if (asked != question_) {
    logger().warning(QStringLiteral("A late answer of a cleared conversation was dropped"));
    return;
  }
  answerTimeout_.cancel();
  status_ = RequestStatus::succeeded;
  isAwaitingAnswer_ = false;
  messages_.append(message(QStringLiteral("assistant"), kSorry));
  thinkingVisible_ = false;
  emit changed();
  notifyHost();
  toast(QStringLiteral("Failed to send message"), true);
}

// Runs when the answer timeout fires. An answer that has already ended makes it a no-op, and the
// route only selects the log text. Text streamed so far is kept, so the user does not lose a
// partly received answer.
void ChatInterface::forceResetStreamingState(Route route) {
  if (disposed_ || !isAwaitingAnswer_) return;
  logger().warning(route == Route::shared ? QStringLiteral("Gemini timeout reached - forcing reset")
                                          : QStringLiteral("Streaming timeout reached - forcing reset"));
  answerTimeout_.cancel();
  if (cancel_) cancel_->cancel();
  keepStreamedText();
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
  // Remembered before the flag is cleared, because it decides below whether the host hears of the
  // stop. Without an awaited answer the host has nothing new to store.
  const bool wasAwaiting = isAwaitingAnswer_;
  if (wasAwaiting) keepStreamedText();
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
  // Offers the rating after the first answer only. [question, answer] counts 1 and starts the
  // timer; after a follow-up the count is 2 and nothing is scheduled. Answers from a loaded
  // conversation count too.
  if (answers != 1) return;
  ratingTimer_ = Clock::current().singleShot(kRatingDelay, [this] {
    if (disposed_) return;
    // Set when the dialog opens, not when the timer starts, so a prompt whose timer was cancelled
    // does not count as shown.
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
  // Without a session there is nothing to delete remotely, so the chat is cleared at once and
  // without a wait.
  if (!sessionId_ || sessionId_->isEmpty()) {
    messages_ = QJsonArray();
    // Makes slots handed out earlier invalid, so a late reply cannot write into the emptied or
    // refilled list.
    ++conversation_;
    failure_.clear();
    status_ = RequestStatus::idle;
    emit changed();
    if (inputs_.onChatCleared) inputs_.onChatCleared();
    co_return;
  }
  QPointer<ChatInterface> self(this);
  FileSystemService files = files_;  // in this frame: the chat may close during the wait
  auto deleteAskAiSessionCall = files.deleteAskAiSession(inputs_.recordingId, *sessionId_);
  const bool deleted = co_await deleteAskAiSessionCall;
  if (!self || disposed_) co_return;
  // The messages are cleared only after the session was deleted; on failure the conversation and
  // its session id stay untouched and clearing can be tried again.
  if (!deleted) {
    logger().severe(QStringLiteral("❌ Error clearing chat history"), QStringLiteral("Failed to clear chat history"));
    toast(QStringLiteral("Failed to clear chat history. Please try again."), true);
    co_return;
  }
  messages_ = QJsonArray();
  ++conversation_;
  failure_.clear();
  status_ = RequestStatus::idle;
  sessionId_.reset();
  addedFileIds_.clear();
  emit changed();
  if (inputs_.onChatCleared) inputs_.onChatCleared();
  notifyHost();
}

void ChatInterface::updateInputs(Inputs next) {
  // The old inputs are kept for comparison: a field is adopted only when the host changed it
  // between two updates. Comparing with the working state instead would undo what the chat itself
  // has changed since.
  Inputs previous = std::exchange(inputs_, std::move(next));
  // The new inputs are stored, callbacks included, but the running question keeps its messages,
  // status and session.
  if (isAwaitingAnswer_) return;
  bool changedAny = false;
  if (differ(previous.suggestionPrompts, inputs_.suggestionPrompts)) {
    suggestionPrompts_ = inputs_.suggestionPrompts;
    changedAny = true;
  }
  // The second test catches the host handing back what notifyHost() gave it. The chat's own list
  // then stays, along with the "cut" marks that the host's copy may lack.
  if (differ(previous.initialMessages, inputs_.initialMessages) && !sameConversation(messages_, inputs_.initialMessages)) {
    messages_ = inputs_.initialMessages;
    ++conversation_;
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

// May be called before destruction and runs again from the destructor, where the flag makes it a
// no-op. The flag also tells coroutines still waiting that the chat is closed although the widget
// may exist.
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
  // A target that yields no seconds for this recording is ignored. The result is in whole seconds
  // and is converted to the callback's duration type.
  if (seconds && inputs_.onSeek) inputs_.onSeek(std::chrono::seconds(*seconds));
}

// Builds the view for one message, or returns null for an index outside the list. Ownership goes
// to `parent`, so a caller passing null must take care of the widget.
QWidget* ChatInterface::buildMessageItem(int index, QWidget* parent) {
  if (index < 0 || index >= messages_.size()) return nullptr;
  const QJsonObject m = messages_[index].toObject();
  if (m.value(QStringLiteral("sender")).toString() == QLatin1String("assistant")) {
    // Only the last message can still be growing, and only while an answer is awaited; earlier
    // answers are built as finished.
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
  // Passes the whole conversation each time, not a difference, so the host can simply replace its
  // copy.
  if (inputs_.onChatUpdated) inputs_.onChatUpdated(messages_, requestStatusName(status_), sessionId_);
}

void ChatInterface::toast(const QString& text, bool isError) {
  ToastOptions options;
  options.isError = isError;
  // A supplied toast function takes the place of the built-in one, which needs this widget as its
  // context.
  if (backends_.toast) {
    backends_.toast(text, options);
  } else {
    showToast(this, text, options);
  }
}

}  // namespace app

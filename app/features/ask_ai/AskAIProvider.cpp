/*
 * Holds the Ask AI conversation and runs its questions. sendMessage appends the question and an
 * empty answer, lets callbacks fill that answer while it streams, and then has persistState write
 * the conversation to the user's tags, from which loadPersistedState can restore it. Callbacks and
 * resumed coroutines may arrive late, so they check two things first: conversationNumber_, raised
 * whenever a conversation ends, and running_, which identifies the latest send. Views learn of
 * changes through changed(), which is held back to a steady pace while an answer grows.
 */
#include "features/ask_ai/AskAIProvider.h"

#include "features/settings/SettingsProvider.h"
#include "features/tags/TagsProvider.h"
#include "services/models/JsonReader.h"
#include "utils/Clock.h"
#include "utils/Logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>

#include <chrono>
#include <stdexcept>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("AskAIProvider"));
  return instance;
}

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Without settings or a signed-in user the map is empty, so callers need no check of their own.
QMap<QString, QString> userTags(const SettingsProvider* settings) {
  if (!settings || !settings->user()) return {};
  return settings->user()->tags;
}

QString historyJson(const QList<StreamingChatMessage>& messages) {
  QJsonArray array;
  for (const StreamingChatMessage& message : messages) array.append(message.toJson());
  return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// All or nothing: the list is built in a local, so one unreadable element throws and the caller
// gets none of the messages.
QList<StreamingChatMessage> readHistory(const QString& text) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) throw std::runtime_error(error.errorString().toStdString());
  if (!document.isArray()) throw std::runtime_error("the history is not a list");
  QList<StreamingChatMessage> out;
  const QJsonArray array = document.array();
  out.reserve(array.size());
  for (qsizetype i = 0; i < array.size(); ++i) {
    out.append(JsonReader::withinElement(i, [&] { return StreamingChatMessage::fromJson(JsonReader::asObject(array[i])); }));
  }
  return out;
}

// The recording ids a finished tool lists, by tool.
QStringList fileIdsOf(const QString& toolName, const QJsonObject& data) {
  QString list;
  if (toolName == QLatin1String("search_content")) list = QStringLiteral("results");
  if (toolName == QLatin1String("list_recent_files") || toolName == QLatin1String("list_folder_contents")) {
    list = QStringLiteral("files");
  }
  QStringList ids;
  // A tool not named above has no known list and yields no ids. A known list that is absent or not
  // an array reads as empty.
  if (list.isEmpty()) return ids;
  for (const QJsonValue& element : data.value(list).toArray()) {
    if (!element.isObject()) continue;
    const QJsonValue id = element.toObject().value(QStringLiteral("file_id"));
    if (!id.isUndefined() && !id.isNull()) ids.append(JsonReader::textForm(id));
  }
  return ids;
}

}  // namespace

// The keys of the stored state. Changing one leaves what users have stored under the old key
// unread.
const QString AskAIProvider::sessionIdTag = QStringLiteral("multi-ask-ai-session-id");
const QString AskAIProvider::historyTag = QStringLiteral("multi-ask-ai-history");
const QString AskAIProvider::lastOutputTag = QStringLiteral("multi-ask-ai-last-output");
const QString AskAIProvider::selectedFilesTag = QStringLiteral("multi-ask-ai-selected-files");

AskAIProvider::AskAIProvider(SettingsProvider& settings, TagsProvider& tags, StreamingChatService& chat, QObject* parent)
    : QObject(parent), settings_(&settings), tags_(&tags), chat_(chat) {}

AskAIProvider::~AskAIProvider() {
  ++conversationNumber_;  // nothing of a running answer applies any more
  if (running_) running_->cancel();
}

std::optional<QString> AskAIProvider::lastAssistantMessage() const {
  // Takes the latest answer as it stands, even when it is empty, cut or still streaming;
  // lastOutput is the stricter choice.
  for (auto it = conversation_.crbegin(); it != conversation_.crend(); ++it) {
    if (it->isAssistant()) return it->content;
  }
  return std::nullopt;
}

std::optional<QString> AskAIProvider::lastOutput() const {
  for (auto it = conversation_.crbegin(); it != conversation_.crend(); ++it) {
    // Skips cut and empty answers and goes on to older ones, so after a broken answer this is
    // still the last whole one before it.
    if (it->isAssistant() && !it->cut && !it->content.isEmpty()) return it->content;
  }
  return std::nullopt;
}

QCoro::Task<> AskAIProvider::sendMessage(QString question, QString teamId) {
  // Refused before anything is appended, so a blank question leaves the conversation as it was.
  if (question.trimmed().isEmpty()) {
    error_ = QStringLiteral("Please enter a question");
    emit changed();
    co_return;
  }
  error_.reset();
  // With nothing selected the service picks the recordings. Once its choice has been put into
  // selectedFileIds_, the next question goes to those recordings and no longer searches by itself.
  const bool autoSearch = selectedFileIds_.isEmpty();
  const StreamingChatOptions options = autoSearch ? StreamingChatOptions::autoSearch(sessionId_, teamId)
                                                  : StreamingChatOptions::multiFile(selectedFileIds_, sessionId_, teamId);
  conversation_.append(StreamingChatMessage::user(question));
  // The empty answer gives the pieces a place to go. In a new conversation the question has index
  // 0 and answerAt becomes 1.
  conversation_.append(StreamingChatMessage::assistant(QString()));
  isStreaming_ = true;
  isAutoSearching_ = autoSearch;
  toolCallSteps_.clear();
  emit changed();

  const quint64 asked = conversationNumber_;
  const qsizetype answerAt = conversation_.size() - 1;
  // Serves two ends: it stops the request, and its address identifies this send. A later send puts
  // its own into running_, and owns() turns false here.
  const auto cancel = std::make_shared<StreamingChatService::Cancel>();
  running_ = cancel;
  sourceFileIds_.clear();
  // The object may be destroyed while the coroutine waits. The pointer then reads null, so
  // current() has to be asked before a member is touched.
  QPointer<AskAIProvider> self(this);
  // True while this answer's conversation is the current one.
  const auto current = [self, asked] { return self && self->conversationNumber_ == asked; };
  // True while no newer question was asked: the flags, the error, the tool
  // steps and the selection are then this send's to change.
  const auto owns = [self, current, cancel] { return current() && self->running_ == cancel; };
  // This send's own answer message, while its conversation is the current one.
  const auto answer = [this, current, answerAt]() -> StreamingChatMessage* {
    if (!current() || answerAt >= conversation_.size() || !conversation_[answerAt].isAssistant()) return nullptr;
    // Looked up anew on each call and not kept, because appending to the list may move its
    // messages.
    return &conversation_[answerAt];
  };

  StreamingChatCallbacks callbacks;
  // The answer's message grows by the new tail only: holding a shared copy of
  // the whole text would make the reader copy all of it on every piece.
  auto shown = std::make_shared<qsizetype>(0);
  callbacks.onChunk = [this, answer, shown](const QString& text) {
    StreamingChatMessage* message = answer();
    if (!message) return;
    QString& content = message->content;
    // The text is the whole answer so far. With 5 characters shown and "Hello world" arriving, the
    // 6 from position 5 on are appended. If the content no longer has the length last shown, or
    // the text has become shorter, it is replaced as a whole.
    if (content.size() == *shown && text.size() >= *shown) {
      content.append(QStringView(text).mid(*shown));
    } else {
      content = text;
    }
    *shown = text.size();
    noticeAnswerGrowth();
  };
  callbacks.onError = [this, owns](const QString& text) {
    if (!owns()) return;
    logger().severe(QStringLiteral("❌ Streaming error: ") + text);
    error_ = text;
  };
  callbacks.onSessionId = [this, current](const QString& id) {
    // Asks for the conversation and not for ownership: a send that was stopped and followed by a
    // new question still belongs to the same session.
    if (!current()) return;
    logger().info(QStringLiteral("🆔 Session ID received: ") + id);
    sessionId_ = id;
  };
  callbacks.onFilesSelected = [this, owns](const QStringList& ids) {
    if (!owns()) return;
    logger().info(QStringLiteral("📁 Auto-selected files received: [%1]").arg(ids.join(QStringLiteral(", "))));
    selectedFileIds_ = ids;
    isAutoSearching_ = false;
    emit changed();
  };
  callbacks.onToolCall = [this, owns](const ToolCallEvent& event) {
    if (owns()) handleToolCallEvent(event);
  };

  try {
    auto sendMessageCall = chat_.sendMessage(question, options, std::move(callbacks), cancel);
    const StreamingChatResult result = co_await sendMessageCall;
    // Comes first after the wait: this object may be gone or the conversation replaced, and then
    // nothing here applies.
    if (!current()) co_return;
    // The last piece is noticed while the answer still streams.
    flushAnswerNotice();
    if (StreamingChatMessage* message = answer()) {
      // The final text replaces what the pieces built up, so the message ends with exactly what
      // the result holds.
      message->content = result.fullText;
      // A broken answer is kept as what it is: the text so far, never a whole
      // answer, and it keeps saying why after later questions.
      message->cut = result.failure.has_value() && !result.fullText.isEmpty();
      message->failure = result.failure;
    }
    if (!owns()) {
      // Stopped, and a newer question runs: it stores the conversation when it ends.
      emit changed();
      co_return;
    }
    if (result.sessionId) sessionId_ = result.sessionId;
    // An empty choice must not wipe a selection that is already there.
    if (result.autoSelectedFileIds && !result.autoSelectedFileIds->isEmpty()) selectedFileIds_ = *result.autoSelectedFileIds;
    auto persistStateCall = persistState();
    co_await persistStateCall;
    // Checked again because storing also waits, and the conversation may have ended meanwhile.
    if (!current()) co_return;
    logger().info(QStringLiteral("✅ Message sent successfully. Conversation length: %1").arg(conversation_.size()));
  } catch (const std::exception& e) {
    if (!current()) co_return;
    flushAnswerNotice();
    logger().severe(QStringLiteral("❌ Error sending message"), what(e));
    if (owns()) {
      error_ = QStringLiteral("Failed to send message. Please try again.");
      // An answer that never began is taken out and its question stays. One with some text is kept
      // and carries the error.
      if (StreamingChatMessage* message = answer(); message && message->content.isEmpty()) {
        conversation_.removeAt(answerAt);
      } else if (message) {
        message->failure = error_;
      }
    }
  }
  // A newer send has set the flags for itself, so an older one may signal but not reset them.
  if (!owns()) {
    if (current()) emit changed();
    co_return;
  }
  running_.reset();
  isStreaming_ = false;
  isAutoSearching_ = false;
  emit changed();
}

void AskAIProvider::handleToolCallEvent(const ToolCallEvent& event) {
  if (event.status == ToolCallStatus::started) {
    // A step that cannot be built is left out of the display; the answer itself goes on.
    try {
      toolCallSteps_.append(ToolCallStep::fromEvent(event));
      logger().info(QStringLiteral("🔧 Tool call started: ") + event.toolName);
    } catch (const std::exception& e) {
      logger().warning(QStringLiteral("⚠️ Tool step not shown: ") + what(e));
    }
  } else {
    for (ToolCallStep& step : toolCallSteps_) {
      // Completes the first step with the event's id. An unknown id changes no step, yet the
      // result is still searched for recordings below.
      if (step.id != event.toolId) continue;
      step = step.copyWithCompleted(event.result);
      logger().info(QStringLiteral("✅ Tool call completed: ") + event.toolName);
      break;
    }
    addFileIdsFromToolResult(event);
  }
  emit changed();
}

// Expects an object with a "data" object inside, which holds the tool's list. A result of another
// shape is logged and adds nothing.
void AskAIProvider::addFileIdsFromToolResult(const ToolCallEvent& event) {
  if (!event.result) {
    logger().warning(QStringLiteral("⚠️ Skipping extraction - tool call result is null"));
    return;
  }
  if (!event.result->isObject()) {
    logger().warning(QStringLiteral("⚠️ Tool result is not a Map: ") + JsonReader::typeName(*event.result));
    return;
  }
  const QJsonValue data = event.result->toObject().value(QStringLiteral("data"));
  if (!data.isObject()) {
    logger().warning(QStringLiteral("⚠️ Tool result data is not a Map: ") + JsonReader::typeName(data));
    return;
  }
  const QStringList found = fileIdsOf(event.toolName, data.toObject());
  logger().info(QStringLiteral("Extracted file IDs from %1: [%2]").arg(event.toolName, found.join(QStringLiteral(", "))));
  // The answer's sources; the user's selection stays what the user chose.
  QStringList added;
  for (const QString& id : found) {
    // Also catches repeats within one result, since accepted ids are in sourceFileIds_ by the next
    // round: with a selected and b a source, found a, b, c, c adds c once.
    if (selectedFileIds_.contains(id) || sourceFileIds_.contains(id)) continue;
    sourceFileIds_.append(id);
    added.append(id);
  }
  if (!added.isEmpty()) {
    logger().info(QStringLiteral("Added %1 new file IDs to sources: [%2]").arg(added.size()).arg(added.join(QStringLiteral(", "))));
  }
}

QCoro::Task<> AskAIProvider::persistState() {
  if (!settings_ || !tags_) {
    logger().warning(QStringLiteral("⚠️ Cannot persist state: providers not set"));
    co_return;
  }
  QPointer<AskAIProvider> self(this);
  try {
    QMap<QString, QString> tags = userTags(settings_);
    // What this persist stores is the state as it is now.
    const QList<std::pair<QString, QString>> writes = [&] {
      QList<std::pair<QString, QString>> out{{sessionIdTag, sessionId_.value_or(QString())},
                                             {historyTag, historyJson(conversation_)}};
      // A cut or empty answer is stored in the history, but never as the last output.
      if (const std::optional<QString> output = lastOutput()) out.append({lastOutputTag, *output});
      return out;
    }();
    const int messages = conversation_.size();
    const int files = selectedFileIds_.size();
    // One write at a time, in list order. The local copy in settings is updated after the last of
    // them, so a write that throws leaves it as it was.
    for (const auto& [key, value] : writes) {
      auto addUserTagCall = tags_->addUserTag(key, value);
      co_await addUserTagCall;
      if (!self) co_return;  // the holders it writes through may be gone as well
      tags.insert(key, value);
    }
    settings_->updateUserTagsLocally(tags);
    logger().info(QStringLiteral("💾 State persisted to User Tags: messages=%1, files=%2").arg(messages).arg(files));
  } catch (const std::exception& e) {
    // Uses no member, because this object may be gone by the time an awaited write throws.
    logger().severe(QStringLiteral("❌ Error persisting state"), what(e));
  }
}

QCoro::Task<> AskAIProvider::loadPersistedState() {
  // The conversation in memory is the truth while it lives: the tags are
  // read once for a signed-in user, and never over a running or shown conversation.
  const std::optional<QString> user = settings_ && settings_->user() ? std::optional<QString>(settings_->user()->id) : std::nullopt;
  // The restore is remembered per user: one done while signed out is stored with no user, so a
  // later sign-in differs from it and loads that user's tags.
  if (isStreaming_ || hasConversation() || (restored_ && restoredFor_ == user)) {
    logger().fine(QStringLiteral("Stored state not loaded: the conversation in memory stands"));
    co_return;
  }
  // Set before the reading, so a history that cannot be parsed is not tried again for the same
  // user.
  restored_ = true;
  restoredFor_ = user;
  try {
    const QMap<QString, QString> tags = userTags(settings_);
    sessionId_ = tags.contains(sessionIdTag) ? std::optional<QString>(tags.value(sessionIdTag)) : std::nullopt;
    const QString history = tags.value(historyTag);
    if (!history.isEmpty()) {
      // Has its own handler so that an unreadable history costs the messages but not the session
      // id.
      try {
        conversation_ = readHistory(history);
      } catch (const std::exception& e) {
        logger().warning(QStringLiteral("⚠️ Failed to parse conversation history: ") + what(e));
        conversation_.clear();
      }
    }
    logger().info(QStringLiteral("📥 Loaded persisted state from User Tags: sessionId=%1, messages=%2")
                      .arg(sessionId_.value_or(QStringLiteral("null")))
                      .arg(conversation_.size()));
    emit changed();
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Error loading persisted state"), what(e));
  }
  co_return;
}

void AskAIProvider::noticeAnswerGrowth() {
  // Pieces come far faster than frames: the answer's growth is noticed at
  // most once a frame, the rest after the frame.
  const qint64 now = Clock::current().now().toMSecsSinceEpoch();
  // A negative time means no notice yet, so the first piece is shown at once. Were kAnswerNoticeMs
  // 16, a last notice at 1000 and a piece at 1010 would leave a wait of 6.
  const qint64 wait = lastAnswerNoticeMs_ < 0 ? 0 : lastAnswerNoticeMs_ + kAnswerNoticeMs - now;
  if (wait <= 0) {
    answerNotice_.cancel();
    answerNoticePending_ = false;
    lastAnswerNoticeMs_ = now;
    emit changed();
  } else if (!answerNoticePending_) {
    // Its own flag: a single-shot timer is no longer active inside its callback.
    answerNoticePending_ = true;
    answerNotice_ = Clock::current().singleShot(std::chrono::milliseconds(wait), [this] { flushAnswerNotice(); });
  }
}

// Does nothing unless a notice is held back, so sendMessage can call it both on success and on
// failure. The flag is cleared before the signal, so a slot that calls back in does not cause a
// second one.
void AskAIProvider::flushAnswerNotice() {
  if (!answerNoticePending_) return;
  answerNoticePending_ = false;
  answerNotice_.cancel();
  lastAnswerNoticeMs_ = Clock::current().now().toMSecsSinceEpoch();
  emit changed();
}

// Ends the present conversation but leaves its messages, session id and selection; clearAll and
// loadSession replace those and send the signal.
void AskAIProvider::startNewConversation() {
  answerNotice_.cancel();
  answerNoticePending_ = false;
  // Lets the first piece of the next answer be noticed without a wait.
  lastAnswerNoticeMs_ = -1;
  // Raised before cancel(), so a callback that runs from within it already counts as out of date.
  ++conversationNumber_;
  if (running_) {
    logger().info(QStringLiteral("Cancelling streaming request"));
    running_->cancel();
    running_.reset();
  }
  isStreaming_ = false;
  isAutoSearching_ = false;
  toolCallSteps_.clear();
  sourceFileIds_.clear();
  error_.reset();
}

// Keeps running_, unlike startNewConversation: the stopped send stays the owner, and on its way
// out it still records its text and resets the flags, unless a newer question has taken over.
void AskAIProvider::cancelStreaming() {
  if (!isStreaming_) return;
  logger().info(QStringLiteral("Cancelling streaming request"));
  if (running_) running_->cancel();
  isStreaming_ = false;
  emit changed();
}

void AskAIProvider::clearAll() {
  logger().info(QStringLiteral("🧹 Clearing all"));
  startNewConversation();
  conversation_.clear();
  selectedFileIds_.clear();
  fileCache_.clear();
  sessionId_.reset();
  if (settings_) {
    QMap<QString, QString> tags = userTags(settings_);
    // The local tags are blanked at once, so a later read finds no history even while the remote
    // writes are still running.
    for (const QString& key : {sessionIdTag, historyTag, lastOutputTag, selectedFilesTag}) tags.insert(key, QString());
    settings_->updateUserTagsLocally(tags);
  }
  emit changed();
  auto sync = syncClearAll();  // runs by itself
  Q_UNUSED(sync);
}

QCoro::Task<> AskAIProvider::syncClearAll() {
  if (!tags_) co_return;
  // The loop relies on this guarded pointer and the static keys and touches no member, so it can
  // go on after this object is gone.
  QPointer<TagsProvider> writer(tags_);
  try {
    for (const QString& key : {sessionIdTag, historyTag, lastOutputTag, selectedFilesTag}) {
      if (!writer) co_return;
      auto addUserTagCall = writer->addUserTag(key, QString());
      co_await addUserTagCall;
    }
  } catch (const std::exception& e) {
    // A failed write ends the loop and is just logged; the state in memory is already cleared.
    logger().warning(QStringLiteral("⚠️ Error syncing clear all to backend: ") + what(e));
  }
}

void AskAIProvider::loadSession(const QList<StreamingChatMessage>& messages, const QStringList& fileIds,
                                const QString& sessionId) {
  logger().info(QStringLiteral("📂 Loading session: %1 with %2 messages").arg(sessionId).arg(messages.size()));
  // Has to come before the new messages: a running answer would otherwise still pass its checks
  // and could write into the loaded list at its old index.
  startNewConversation();
  sessionId_ = sessionId;
  conversation_ = messages;
  selectedFileIds_ = fileIds;
  // Started after the three assignments, because persistState takes its picture of the state as
  // soon as it is called.
  auto persist = persistState();  // runs by itself
  Q_UNUSED(persist);
  emit changed();
}

void AskAIProvider::setSelectedFiles(const QStringList& ids) {
  selectedFileIds_ = ids;
  auto persist = persistState();  // runs by itself
  Q_UNUSED(persist);
  emit changed();
}

void AskAIProvider::removeFile(const QString& id) {
  // An id that is not selected changes nothing here, though the state is still stored and
  // signalled. Removing the last one makes the next question search by itself.
  selectedFileIds_.removeOne(id);
  auto persist = persistState();  // runs by itself
  Q_UNUSED(persist);
  emit changed();
}

void AskAIProvider::updateFileCache(const QMap<QString, File>& files) {
  // Replaces the whole map and does not merge, so the caller passes the records to be kept as
  // well.
  fileCache_ = files;
  emit changed();
}

}  // namespace app

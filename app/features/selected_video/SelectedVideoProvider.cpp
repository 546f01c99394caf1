/*
 * Holds the state of the one open recording: its file, transcript, chat, template outputs and
 * translation, and tells listeners of changes through changed(). getFile fills it from the server,
 * and a generation counter discards answers that a newer fetch or a full cleanup has overtaken. A
 * template run is first marked in flight, then shown as a streaming entry among the user outputs,
 * and at the end replaced by its result or removed. Streamed text can be held apart from that
 * entry, so readers ask streamingText for it.
 */
#include "features/selected_video/SelectedVideoProvider.h"

#include "services/models/IsoDateTime.h"
#include "utils/Clock.h"
#include "utils/Logger.h"

#include <QPointer>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("SelectedVideoProvider"));
  return instance;
}

// For the template id "42" the keys are "template_42" for a result and "template_42_streaming"
// while text still arrives.
QString outputKey(const QString& templateId) { return QStringLiteral("template_") + templateId; }
QString streamingKey(const QString& templateId) { return outputKey(templateId) + QStringLiteral("_streaming"); }

}  // namespace

SelectedVideoProvider::SelectedVideoProvider(ApiClient* apiClient, QObject* parent)
    : QObject(parent), fileSystem_(apiClient) {}

QCoro::Task<> SelectedVideoProvider::getFile(QString id) {
  // Makes each earlier fetch stale. If fetch 1 is waiting when fetch 2 starts, the counter is 2;
  // the answer to 1 then finds 2 instead of its own 1 and is dropped.
  const quint64 generation = ++fetchGeneration_;
  templatesInFlight_.clear();
  templateTitlesInFlight_.clear();
  isLoading_ = true;
  // A refresh of a recording already shown keeps its status, so only a first load counts as
  // pending.
  if (!file_) status_ = RequestStatus::pending;
  emit changed();
  logger().fine(QStringLiteral("📥 Fetching video details"));
  QPointer<SelectedVideoProvider> alive(this);
  // The pointer is tested first, because reading the counter needs the object, which may have been
  // destroyed during the wait.
  const auto current = [&] { return alive && fetchGeneration_ == generation; };
  try {
    auto request = fileSystem_.getFile(id);
    const std::optional<GetFileResponse> answer = co_await request;
    if (!current()) co_return;
    if (answer) {
      file_ = answer->file;
      // Parts the answer leaves out keep the value held before.
      if (answer->transcript) transcript_ = *answer->transcript;
      if (answer->postProcess) {
        postProcess_ = *answer->postProcess;
        // Held texts belong to entries of the outputs just replaced, so they go with them.
        streamingTexts_.clear();
      }
      if (answer->jobs) jobs_ = answer->jobs;
      if (answer->chat) {
        chat_ = Chat{RequestStatus::succeeded, answer->chat->suggestions, answer->chat->conversation, ChatView::compact,
                     answer->chat->sessionId};
      }
      status_ = RequestStatus::succeeded;
    } else {
      // An empty answer is a failure too, but the file already held stays.
      status_ = RequestStatus::failed;
      logger().warning(QStringLiteral("⚠️ Failed to fetch video details"));
    }
  } catch (const std::exception& error) {
    // The exception can also arrive after the wait, so the same check comes before any member is
    // touched.
    if (!current()) co_return;
    status_ = RequestStatus::failed;
    logger().severe(QStringLiteral("❌ Error fetching video details"), QString::fromUtf8(error.what()));
  }
  // Reached only by the newest fetch. An overtaken one returns earlier and leaves the loading flag
  // to its successor.
  isLoading_ = false;
  emit changed();
}

// Shows a file at once without stopping a fetch under way, whose answer still replaces it.
void SelectedVideoProvider::setFile(const File& file) {
  file_ = file;
  status_ = RequestStatus::succeeded;
  emit changed();
  logger().info(QStringLiteral("✨ File data set immediately: ") + file.name);
}

void SelectedVideoProvider::setSharedContentData(const File& file, const PostProcess& postProcess,
                                                 const Transcript& transcript) {
  file_ = file;
  postProcess_ = postProcess;
  streamingTexts_.clear();
  transcript_ = transcript;
  status_ = RequestStatus::succeeded;
  isLoading_ = false;
  emit changed();
  logger().info(QStringLiteral("✨ Shared content data set: ") + file.name);
}

// True only when the server accepted the title and the same recording is still open; done runs in
// that case alone. Listeners are told before the request and again after it, also when it fails or
// no file is open.
QCoro::Task<bool> SelectedVideoProvider::updateTitle(QString newTitle, TitleUpdated done) {
  emit changed();
  bool renamed = false;
  QPointer<SelectedVideoProvider> alive(this);
  if (file_) {
    // Copied, since file_ may hold another recording or none after the wait.
    const QString id = file_->id;
    try {
      auto request = fileSystem_.updateVideoTitle(id, newTitle);
      const bool ok = co_await request;
      if (!alive) co_return false;
      // Another recording may have opened meanwhile: the answer is for `id` only.
      if (ok && file_ && file_->id == id) {
        file_ = file_->copyWith({.name = newTitle});
        renamed = true;
        if (done) done(id, newTitle);
      }
    } catch (const std::exception& error) {
      if (!alive) co_return false;
      logger().severe(QStringLiteral("❌ Error updating title"), QString::fromUtf8(error.what()));
    }
  }
  emit changed();
  co_return renamed;
}

void SelectedVideoProvider::updateChat(QList<ChatMessage> conversation, QString sessionId, RequestStatus status) {
  chat_ = chat_.copyWith(std::move(conversation), std::move(sessionId), status);
  emit changed();
}

void SelectedVideoProvider::cleanup() {
  chat_ = Chat();
  emit changed();
}

void SelectedVideoProvider::cleanupAll() {
  // Without this, the answer of a fetch under way would fill the state that is cleared here.
  ++fetchGeneration_;
  status_ = RequestStatus::idle;
  file_.reset();
  isLoading_ = false;
  transcript_ = Transcript::empty();
  chat_ = Chat();
  postProcess_ = PostProcess();
  streamingTexts_.clear();
  jobs_.reset();
  templatesInFlight_.clear();
  templateTitlesInFlight_.clear();
  translatedSegments_.reset();
  isTranslating_ = false;
  translationLanguage_.reset();
  emit changed();
}

// Swaps the user outputs whole and keeps the system responses. It emits nothing: callers copy the
// outputs, edit the copy, hand it back here and decide themselves when to signal.
void SelectedVideoProvider::replaceUserOutputs(PostProcess::Outputs outputs) {
  postProcess_ = PostProcess{postProcess_.systemPromptResponses, std::move(outputs)};
}

// The mark and the title are kept in two maps and must go together.
void SelectedVideoProvider::forgetInFlight(const QString& templateId) {
  templatesInFlight_.remove(templateId);
  templateTitlesInFlight_.remove(templateId);
}

void SelectedVideoProvider::startTemplateProcessing(const QString& templateId, const QString& title) {
  logger().info(QStringLiteral("🔄 Starting template processing: %1 (%2)").arg(title, templateId));
  // No output entry exists yet; the mark stands for the run until the first streamed piece, the
  // completion or a cancel removes it.
  templatesInFlight_.insert(templateId, true);
  templateTitlesInFlight_.insert(templateId, title);
  emit changed();
}

void SelectedVideoProvider::putStreamingEntry(const QString& templateId, const QString& promptTitle, const QString& text) {
  const QString key = streamingKey(templateId);
  PostProcess::Outputs outputs = postProcess_.userPromptResponses;
  // From here on the streaming entry shows that the template is running, so the in-flight mark is
  // dropped.
  forgetInFlight(templateId);
  const QJsonObject* existing = outputs.find(key);
  // The time of the first piece is kept through later updates. It is read before the insert below,
  // because existing points into the outputs being changed.
  const QString timestamp = existing && existing->contains(QStringLiteral("timestamp"))
                                ? existing->value(QStringLiteral("timestamp")).toString()
                                : IsoDateTime::fromQDateTime(Clock::current().now().toLocalTime()).toIsoString();
  outputs.insert(key, QJsonObject{{QStringLiteral("promptTitle"), promptTitle},
                                  {QStringLiteral("responseText"), text},
                                  {QStringLiteral("timestamp"), timestamp},
                                  {QStringLiteral("isStreaming"), true}});
  replaceUserOutputs(std::move(outputs));
}

QString SelectedVideoProvider::updateStreamingTemplateResponse(const QString& templateId, const QString& text,
                                                               const QString& promptTitle) {
  logger().fine(QStringLiteral("🔄 Updating streaming template response: %1 (isComplete: false)").arg(templateId));
  // This way of streaming puts the full text into the entry itself. A text held earlier is
  // dropped, or streamingText would go on returning the old one.
  streamingTexts_.remove(streamingKey(templateId));
  putStreamingEntry(templateId, promptTitle, text);
  emit changed();
  return streamingKey(templateId);
}

// Takes the whole text so far, not just the new piece. The entry is stored once with an empty text
// while the growing text is held in streamingTexts_, so the outputs are not copied for each piece.
QString SelectedVideoProvider::streamTemplateResponse(const QString& templateId, const QString& soFar,
                                                      const QString& promptTitle) {
  const QString key = streamingKey(templateId);
  auto held = streamingTexts_.find(key);
  // Both halves must be there. If a fetch has replaced the outputs meanwhile, the entry is made
  // again and the held text starts from empty, so all of soFar is appended.
  if (held == streamingTexts_.end() || !postProcess_.userPromptResponses.contains(key)) {
    // The first piece makes the entry; later ones only grow the held text.
    logger().fine(QStringLiteral("🔄 Updating streaming template response: %1 (isComplete: false)").arg(templateId));
    putStreamingEntry(templateId, promptTitle, QString());
    held = streamingTexts_.insert(key, QString());
  }
  // Adds just the missing tail: with "Hel" held and "Hello" given, "lo" is appended. Only lengths
  // are compared, so soFar has to begin with the held text; a shorter one replaces it whole.
  if (held->size() <= soFar.size()) {
    held->append(QStringView(soFar).mid(held->size()));
  } else {
    *held = QString(soFar.constData(), soFar.size());  // not shared: the caller's copy keeps growing
  }
  emit changed();
  return key;
}

// Null means no text is held apart and the entry's own responseText counts. The pointer leads into
// the map, so it must not be kept across a change of the held texts.
const QString* SelectedVideoProvider::streamingText(const QString& key) const {
  const auto held = streamingTexts_.constFind(key);
  return held == streamingTexts_.constEnd() ? nullptr : &*held;
}

void SelectedVideoProvider::completeTemplateProcessing(const QString& templateId, const QJsonObject& result,
                                                       const std::optional<QString>& storedKey) {
  logger().info(QStringLiteral("✅ Completed template processing: ") + templateId);
  PostProcess::Outputs outputs = postProcess_.userPromptResponses;
  // Clears the streaming entry and the template's earlier stored results, so the new result does
  // not stand beside an old one.
  outputs.removeIf([&](const QString& key) { return key == streamingKey(templateId) || PostProcess::isStoredResultOf(key, templateId); });
  // The key the result was stored under is preferred; without it, template "42" gets
  // "template_42".
  outputs.insert(storedKey.value_or(outputKey(templateId)), result);
  replaceUserOutputs(std::move(outputs));
  streamingTexts_.remove(streamingKey(templateId));
  forgetInFlight(templateId);
  emit changed();
}

void SelectedVideoProvider::cancelTemplateProcessing(const QString& templateId) {
  logger().info(QStringLiteral("❌ Cancelling template processing: ") + templateId);
  // Only the streaming entry goes; an earlier finished result of the template stays. The outputs
  // are copied only if there is an entry to remove.
  if (postProcess_.userPromptResponses.contains(streamingKey(templateId))) {
    PostProcess::Outputs outputs = postProcess_.userPromptResponses;
    outputs.remove(streamingKey(templateId));
    replaceUserOutputs(std::move(outputs));
  }
  streamingTexts_.remove(streamingKey(templateId));
  forgetInFlight(templateId);
  emit changed();
}

std::optional<std::pair<QString, QJsonObject>> SelectedVideoProvider::findExistingTemplateResponse(
    const QString& templateId) const {
  const auto& outputs = postProcess_.userPromptResponses;
  // A run in progress wins over a finished result. Its responseText may be empty while the text is
  // held apart, so look under the returned key with streamingText.
  if (const QJsonObject* streaming = outputs.find(streamingKey(templateId))) {
    return std::pair{streamingKey(templateId), *streaming};
  }
  const QString exact = outputKey(templateId);
  for (const auto& [key, value] : outputs) {
    if (key == exact || PostProcess::isStoredResultOf(key, templateId)) return std::pair{key, value};
  }
  return std::nullopt;
}

void SelectedVideoProvider::removeUserPromptResponse(const QString& key) {
  logger().info(QStringLiteral("🗑️ Removing user prompt response: ") + key);
  // An unknown key changes nothing and sends no signal.
  if (!postProcess_.userPromptResponses.contains(key)) {
    logger().warning(QStringLiteral("⚠️ User prompt response not found for removal: ") + key);
    return;
  }
  PostProcess::Outputs outputs = postProcess_.userPromptResponses;
  outputs.remove(key);
  replaceUserOutputs(std::move(outputs));
  streamingTexts_.remove(key);
  emit changed();
  logger().info(QStringLiteral("✅ Successfully removed user prompt response: ") + key);
}

// Sends no changed(), so listeners learn of the new value only with the next signal.
void SelectedVideoProvider::replaceUserPromptResponseQuietly(const QString& key, const QJsonObject& value) {
  PostProcess::Outputs outputs = postProcess_.userPromptResponses;
  outputs.insert(key, value);
  replaceUserOutputs(std::move(outputs));
}

void SelectedVideoProvider::updateSpeakerName(const QString& speakerId, const QString& newName) {
  if (!file_ || !file_->textData || !file_->textData->speakers) {
    logger().warning(QStringLiteral("⚠️ Cannot update speaker name - no speakers data available"));
    return;
  }
  // Speakers, text data and file are edited as copies and put back whole. The picture, email and
  // user id of the speaker are carried over, and nothing is sent to the server from here.
  QMap<QString, Speaker> speakers = *file_->textData->speakers;
  const auto found = speakers.find(speakerId);
  if (found == speakers.end()) {
    logger().warning(QStringLiteral("⚠️ Speaker ID not found in speakers map: ") + speakerId);
    return;
  }
  *found = Speaker{newName, found->picture, found->email, found->userId};
  TranscriptDataProps textData = *file_->textData;
  textData.speakers = std::move(speakers);
  file_ = file_->copyWith({.textData = std::move(textData)});
  logger().info(QStringLiteral("✅ Updated speaker name in provider: %1 -> %2").arg(speakerId, newName));
  emit changed();
}

void SelectedVideoProvider::setTranslating(bool translating) {
  isTranslating_ = translating;
  emit changed();
}

void SelectedVideoProvider::setTranslatedSegments(QList<CompactSegment> segments, QString languageCode) {
  // Taken before the move below, because the log line still needs the number.
  const qsizetype count = segments.size();
  translatedSegments_ = std::move(segments);
  translationLanguage_ = languageCode;
  // Setting the result also ends the translating state, so no separate setTranslating(false) is
  // needed.
  isTranslating_ = false;
  emit changed();
  logger().info(QStringLiteral("✅ Translation set: %1 segments in %2").arg(count).arg(languageCode));
}

// Drops the segments together with their language, and lowers the translating flag as well.
void SelectedVideoProvider::clearTranslation() {
  translatedSegments_.reset();
  translationLanguage_.reset();
  isTranslating_ = false;
  emit changed();
  logger().info(QStringLiteral("🔄 Translation cleared, showing original transcript"));
}

}  // namespace app

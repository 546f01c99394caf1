#pragma once

#include "services/FileSystemService.h"
#include "services/RequestStatus.h"
#include "services/models/Chat.h"
#include "services/models/CompactSegment.h"
#include "services/models/File.h"
#include "services/models/OrderedMap.h"
#include "services/models/Jobs.h"
#include "services/models/PostProcess.h"
#include "services/models/Transcript.h"
#include "widgets/detail_kit/FileProcessingStatus.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace app {

class ApiClient;

// The state holder of the recording open in the detail view: its file record,
// detail transcript, AI outputs, chat, template runs in flight and
// translation. One lives for the whole app; every change replaces the record
// it touches and then emits changed() once. UI thread only.
//
// Fetches may overlap (a socket refetch, then another recording opened):
// only the fetch started last since the latest cleanupAll() applies its answer.
class SelectedVideoProvider : public QObject {
  Q_OBJECT

 public:
  // `apiClient` outlives the holder (required: a null one raises
  // std::invalid_argument).
  explicit SelectedVideoProvider(ApiClient* apiClient, QObject* parent = nullptr);

  const std::optional<File>& file() const { return file_; }
  RequestStatus status() const { return status_; }
  bool isLoading() const { return isLoading_; }
  const Transcript& transcript() const { return transcript_; }
  const Chat& chat() const { return chat_; }
  const PostProcess& postProcess() const { return postProcess_; }
  // The service's processing jobs of the open recording, as last fetched.
  const std::optional<Jobs>& jobs() const { return jobs_; }
  FileProcessingStatus processingStatus() const {
    return fileProcessingStatus(file_, postProcess_.systemPromptResponses, jobs_);
  }
  const OrderedMap<bool>& templatesInFlight() const { return templatesInFlight_; }
  const OrderedMap<QString>& templateTitlesInFlight() const { return templateTitlesInFlight_; }
  const std::optional<QList<CompactSegment>>& translatedSegments() const { return translatedSegments_; }
  bool isTranslating() const { return isTranslating_; }
  const std::optional<QString>& translationLanguage() const { return translationLanguage_; }
  bool hasTranslation() const { return translatedSegments_ && !translatedSegments_->isEmpty(); }

  // Loads GET "/files/<id>". A refetch of the held file keeps status
  // succeeded meanwhile; a failure leaves status failed and keeps the file.
  // Never raises; callers need not wait for it.
  QCoro::Task<> getFile(QString id);
  void setFile(const File& file);
  void setSharedContentData(const File& file, const PostProcess& postProcess, const Transcript& transcript);

  using TitleUpdated = std::function<void(const QString& fileId, const QString& title)>;
  // Renames the held file on the service; `done` runs only after a successful
  // rename, and only while the held file is still the renamed one. Answers
  // whether the rename went through.
  QCoro::Task<bool> updateTitle(QString newTitle, TitleUpdated done = {});

  void updateChat(QList<ChatMessage> conversation, QString sessionId, RequestStatus status);
  void cleanup();
  void cleanupAll();

  void startTemplateProcessing(const QString& templateId, const QString& title);
  // The key the text is stored under: "template_<id>_streaming".
  QString updateStreamingTemplateResponse(const QString& templateId, const QString& text, const QString& promptTitle);
  // The same for a run's answer, given its whole text so far: the holder's
  // copy grows by the new tail only (held once, never copied whole per
  // piece); the streaming entry's "responseText" is streamingText() of its key.
  QString streamTemplateResponse(const QString& templateId, const QString& soFar, const QString& promptTitle);
  // The text so far of the streaming entry under `key`; none for another key.
  const QString* streamingText(const QString& key) const;
  // The result goes under `storedKey` (the key the service stored it under)
  // when given, else under "template_<id>"; either way the streaming entry
  // and older results of the template go.
  void completeTemplateProcessing(const QString& templateId, const QJsonObject& result,
                                  const std::optional<QString>& storedKey = std::nullopt);
  void cancelTemplateProcessing(const QString& templateId);
  // The streaming result first, else the first stored one of the template.
  std::optional<std::pair<QString, QJsonObject>> findExistingTemplateResponse(const QString& templateId) const;
  void removeUserPromptResponse(const QString& key);
  // An edited result saved by its view: the entry under `key` is replaced
  // in place (or added), without changed(): the view that saved it redraws itself.
  void replaceUserPromptResponseQuietly(const QString& key, const QJsonObject& value);

  // Renames a speaker in the held file record only; storing it is the caller's.
  void updateSpeakerName(const QString& speakerId, const QString& newName);

  void setTranslating(bool translating);
  void setTranslatedSegments(QList<CompactSegment> segments, QString languageCode);
  void clearTranslation();

 signals:
  void changed();

 private:
  void replaceUserOutputs(PostProcess::Outputs outputs);
  void forgetInFlight(const QString& templateId);
  void putStreamingEntry(const QString& templateId, const QString& promptTitle, const QString& text);

  FileSystemService fileSystem_;
  std::optional<File> file_;
  RequestStatus status_ = RequestStatus::idle;
  bool isLoading_ = false;
  Transcript transcript_;
  Chat chat_;
  PostProcess postProcess_;
  std::optional<Jobs> jobs_;
  OrderedMap<bool> templatesInFlight_;
  OrderedMap<QString> templateTitlesInFlight_;
  // Streaming key to the text so far, for the entries that grow by appending.
  QHash<QString, QString> streamingTexts_;
  std::optional<QList<CompactSegment>> translatedSegments_;
  bool isTranslating_ = false;
  std::optional<QString> translationLanguage_;
  // Bumped by every getFile and cleanupAll; a fetch applies its answer only
  // while it still holds the latest value.
  quint64 fetchGeneration_ = 0;
};

}  // namespace app

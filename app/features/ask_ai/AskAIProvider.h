#pragma once

#include "features/ask_ai/StreamingChatMessage.h"
#include "features/ask_ai/StreamingChatService.h"
#include "features/ask_ai/ToolCallStep.h"
#include "utils/ClockTimer.h"
#include "services/models/File.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace app {

class SettingsProvider;
class TagsProvider;

// The state holder of the Ask AI conversation over many recordings: the
// messages, the recordings selected for the next question, the server
// session, the answer in progress and its tool steps. The conversation and
// session are kept in the user's tags, so they survive a restart; the
// selection and the file cache are not stored.
//
// An answer belongs to the conversation that asked it: clearAll and
// loadSession stop a running answer, and nothing of it (text, tool steps,
// chosen recordings, session id) reaches the conversation that follows.
//
// UI thread only; emits changed() on every change, but for a streaming
// answer's growth at most once a frame (the last piece before the end).
class AskAIProvider : public QObject {
  Q_OBJECT

 public:
  static constexpr int kAnswerNoticeMs = 16;
  // Tag keys of the stored conversation.
  static const QString sessionIdTag;      // "multi-ask-ai-session-id"
  static const QString historyTag;        // "multi-ask-ai-history"
  static const QString lastOutputTag;     // "multi-ask-ai-last-output"
  static const QString selectedFilesTag;  // "multi-ask-ai-selected-files", cleared only

  AskAIProvider(SettingsProvider& settings, TagsProvider& tags, StreamingChatService& chat,
                QObject* parent = nullptr);
  ~AskAIProvider() override;

  const QList<StreamingChatMessage>& conversation() const { return conversation_; }
  const std::optional<QString>& sessionId() const { return sessionId_; }
  const QStringList& selectedFileIds() const { return selectedFileIds_; }
  // Recordings the last answer's tools named beyond the selection: shown as
  // its sources, never added to the selection. Not stored.
  const QStringList& sourceFileIds() const { return sourceFileIds_; }
  const QMap<QString, File>& fileCache() const { return fileCache_; }
  bool isStreaming() const { return isStreaming_; }
  bool isAutoSearching() const { return isAutoSearching_; }
  const std::optional<QString>& error() const { return error_; }
  const QList<ToolCallStep>& toolCallSteps() const { return toolCallSteps_; }
  bool hasConversation() const { return !conversation_.isEmpty(); }
  std::optional<QString> lastAssistantMessage() const;
  // The last answer that came whole with some text: what is stored as the
  // last output. A cut or empty failed answer never replaces it.
  std::optional<QString> lastOutput() const;

  SettingsProvider* settings() const { return settings_; }
  TagsProvider* tags() const { return tags_; }

  // Restores the session id and the conversation from the user's tags, once
  // per signed-in user and only while no conversation is in memory.
  QCoro::Task<> loadPersistedState();
  // Asks one question in multi mode; ends when the answer has ended and was stored.
  QCoro::Task<> sendMessage(QString question, QString teamId);
  void cancelStreaming();
  // A new, empty conversation, at once locally; the server's tags follow without being awaited.
  void clearAll();
  void loadSession(const QList<StreamingChatMessage>& messages, const QStringList& fileIds, const QString& sessionId);
  void setSelectedFiles(const QStringList& ids);
  void removeFile(const QString& id);
  void updateFileCache(const QMap<QString, File>& files);
  void dispose() { cancelStreaming(); }

  // Ends when the stored tags were written (each write awaited, in order) and the local copy replaced.
  QCoro::Task<> persistState();

 signals:
  void changed();

 private:
  void noticeAnswerGrowth();
  void flushAnswerNotice();
  void handleToolCallEvent(const ToolCallEvent& event);
  void addFileIdsFromToolResult(const ToolCallEvent& event);
  // A new conversation: a running answer is stopped and forgotten.
  void startNewConversation();
  QCoro::Task<> syncClearAll();

  SettingsProvider* settings_;
  TagsProvider* tags_;
  StreamingChatService& chat_;

  QList<StreamingChatMessage> conversation_;
  std::optional<QString> sessionId_;
  QStringList selectedFileIds_;
  QStringList sourceFileIds_;
  QMap<QString, File> fileCache_;
  bool isStreaming_ = false;
  bool isAutoSearching_ = false;
  std::optional<QString> error_;
  QList<ToolCallStep> toolCallSteps_;

  // Counts conversations: an answer applies only while it is the one it asked in.
  quint64 conversationNumber_ = 0;
  std::shared_ptr<StreamingChatService::Cancel> running_;
  ClockTimer answerNotice_;
  qint64 lastAnswerNoticeMs_ = -1;
  bool answerNoticePending_ = false;
  bool restored_ = false;
  std::optional<QString> restoredFor_;  // the user whose tags were read
};

}  // namespace app

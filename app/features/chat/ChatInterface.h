#pragma once

#include "features/ask_ai/GeminiChatResult.h"
#include "features/ask_ai/StreamingChatService.h"
#include "services/FileSystemService.h"
#include "services/RequestStatus.h"
#include "utils/Clock.h"
#include "widgets/ShowToast.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace app {

class ApiClient;

// The chat about one recording that a host embeds: the conversation, the
// question in flight on one of three routes (answer stream, video analysis,
// the AI proxy of a shared recording), its 120 s guard, the rating prompt
// after a new chat's first answer, clearing, and keeping in step with the
// host. Messages are maps {"sender", "message"}; the host's list is never
// changed. Every step after a wait first checks that the chat is still
// shown; a disposed chat changes nothing and tells its host nothing.
// Each question holds its own cancel handle: stopping the chat never cuts
// another feature's answer on the shared stream service. UI thread only.
class ChatInterface : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kAnswerTimeout{120};
  static constexpr std::chrono::seconds kRatingDelay{5};

  using ChatUpdated =
      std::function<void(const QJsonArray& messages, const QString& status, const std::optional<QString>& sessionId)>;

  // What the host hands in; a rebuild hands a new set to updateInputs().
  struct Inputs {
    QString recordingId;
    QJsonArray initialMessages;
    std::optional<QString> sessionId;
    RequestStatus status = RequestStatus::idle;
    QJsonArray suggestionPrompts;  // {"title", "prompt"}
    std::function<void(std::chrono::milliseconds)> onSeek;
    bool isSharedView = false;
    std::optional<QString> ownerTeamId;
    std::optional<QJsonObject> transcript;  // the shared recording's
    ChatUpdated onChatUpdated;
    std::function<void()> onChatCleared;
    std::function<void(double)> onScrollPositionChanged;
  };

  // What the chat talks to. A question asked of a chat without its client fails.
  struct Backends {
    StreamingChatService* streaming = nullptr;  // the recording's route
    ApiClient* api = nullptr;  // the shared recording's route and the chat's FileSystemService; required
    std::function<QString()> selectedTeamId;
    std::function<QCoro::Task<std::optional<QJsonObject>>(QString fileId, QJsonObject options, QString prompt)>
        askMultimodal;
    std::function<QCoro::Task<GeminiChatResult>(QJsonArray history, QString question, QString transcript)> gemini;
    std::function<void(const QString& message, const ToastOptions& options)> toast;
    std::function<void()> showRateDialog;
  };

  ChatInterface(Inputs inputs, Backends backends, QWidget* parent = nullptr);
  ~ChatInterface() override;

  // Sends one question; a text of only white space does nothing.
  QCoro::Task<> sendChatMessage(QString text);
  // Ends the question in flight; the text so far stays.
  void stop();
  // After the user confirmed it.
  QCoro::Task<> clearChatHistory();
  // The host rebuilt the chat.
  void updateInputs(Inputs next);
  // The chat is closed: its own request is cancelled, its timers stopped.
  void dispose();
  bool isStillShown() const { return !disposed_; }
  // The client it was given; the file picker lists the library through it.
  ApiClient* api() const { return backends_.api; }

  void handleTimestampTap(const QString& target);
  // The bubble of the message at `index`: the answer bubble for "assistant",
  // else the question bubble; null outside the list.
  QWidget* buildMessageItem(int index, QWidget* parent);

  void setVideoAnalyzerOn(bool on) { videoAnalyzerOn_ = on; }
  void setAddedFileIds(QStringList ids) { addedFileIds_ = std::move(ids); }

  // --- state ---
  const QJsonArray& messages() const { return messages_; }
  const QJsonArray& suggestionPrompts() const { return suggestionPrompts_; }
  RequestStatus status() const { return status_; }
  const std::optional<QString>& sessionId() const { return sessionId_; }
  bool isAwaitingAnswer() const { return isAwaitingAnswer_; }
  // The answer that streams now, grown in place; the conversation takes it at the end.
  const QString& streamedText() const { return streamedText_; }
  // What went wrong with the last question, for the user; empty when it went well.
  const QString& failure() const { return failure_; }
  bool videoAnalyzerOn() const { return videoAnalyzerOn_; }
  const QStringList& addedFileIds() const { return addedFileIds_; }
  bool ratingPromptShown() const { return ratingPromptShown_; }
  bool scrollToQuestionPending() const { return scrollToQuestionPending_; }
  void questionScrolled() { scrollToQuestionPending_ = false; }
  bool thinkingVisible() const { return thinkingVisible_; }
  bool answerTimeoutRunning() const { return answerTimeout_.isActive(); }
  bool ratingTimerRunning() const { return ratingTimer_.isActive(); }

  static QJsonObject message(const QString& sender, const QString& text);
  // An answer whose stream broke: its text so far, marked as cut.
  static QJsonObject cutMessage(const QString& text);
  static bool isCut(const QJsonObject& message);

  static constexpr const char* kCutFailure = "The answer was cut off. Please try again.";
  static constexpr const char* kNoAnswerFailure = "No answer came. Please try again.";

 signals:
  void changed();
  // A question went into the conversation (before its changed()).
  void questionAccepted(const QString& text);

 private:
  enum class Route { streaming, video, shared };

  QCoro::Task<> sendStreaming(QString text, StreamingChatOptions options);
  QCoro::Task<> sendVideo(QString text);
  QCoro::Task<> sendShared(QString text);
  // The place of a question's answer: its bubble index in the conversation it was asked in.
  struct AnswerSlot {
    quint64 question = 0;
    quint64 conversation = 0;
    int index = -1;
  };
  // Steps 3 to 6 of a send; gives the place of the empty answer.
  AnswerSlot startQuestion(const QString& text, Route route);
  void failSending(const QString& logText, const QString& error, quint64 asked);
  void forceResetStreamingState(Route route);
  // False when the question's conversation is gone (cleared or replaced by the host).
  bool holdsAnswer(const AnswerSlot& slot) const;
  void setAnswer(const AnswerSlot& slot, const QJsonObject& answer);
  // The streamed text so far goes into the bubble of the question in flight.
  void keepStreamedText();
  void checkRatingPrompt();
  void notifyHost();
  void toast(const QString& message, bool isError);
  StreamingChatService& streaming();

  Inputs inputs_;
  Backends backends_;
  FileSystemService files_;

  QJsonArray messages_;
  QJsonArray suggestionPrompts_;
  RequestStatus status_ = RequestStatus::idle;
  std::optional<QString> sessionId_;
  bool isAwaitingAnswer_ = false;
  QString streamedText_;
  bool videoAnalyzerOn_ = false;
  QStringList addedFileIds_;
  bool ratingPromptShown_ = false;
  bool scrollToQuestionPending_ = false;
  bool thinkingVisible_ = false;
  bool disposed_ = false;
  QString failure_;
  // The question in flight; a result of an older one leaves the state alone.
  quint64 question_ = 0;
  // Bumped whenever the conversation is emptied or replaced: answers of its questions have no bubble any more.
  quint64 conversation_ = 0;
  AnswerSlot streamingSlot_;  // the streamed question's bubble, while it streams
  std::shared_ptr<StreamingChatService::Cancel> cancel_;
  ClockTimer answerTimeout_;
  ClockTimer ratingTimer_;
};

}  // namespace app

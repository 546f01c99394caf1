#pragma once

#include "features/dictation/DictationProvider.h"
#include "services/FileSystemService.h"
#include "services/models/File.h"
#include "utils/ClockTimer.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <utility>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace app {

class ApiClient;
class AskAIInputBar;
class AskAIProvider;
class ChatMessageBubble;
class DialogRoute;
class LibraryProvider;
class TeamProvider;
struct MultiFileSession;

// The narrow layout's Ask AI conversation: a tall sheet over the
// conversation that AskAIProvider keeps, with a header (new chat, "Ask AI",
// history), the messages and a question bar. It holds no conversation of its
// own, only the question being typed, its cache of the recordings for the
// sources, and the room under the list that lets a new question scroll to
// the top while its answer is short. Every timer is on the app's Clock and
// owned by the sheet. UI thread only; the holders outlive the sheet.
class MultiTurnConversationSheet : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kScrollMs = 300;
  static constexpr int kScrollToTopMs = 200;
  static constexpr int kExpansionSettleMs = 250;
  static constexpr int kExpansionScrollMs = 200;
  static constexpr int kFrameMs = 16;
  static constexpr qreal kHeightShare = 0.9;

  struct Services {
    AskAIProvider& askAI;
    LibraryProvider& library;
    TeamProvider* teams = nullptr;           // none: nothing can be sent
    DictationProvider* dictation = nullptr;  // none: no microphone
    ApiClient& api;
    // A source chip under an answer opens its recording; none: the chips only show.
    std::function<void(const QString& fileId)> openRecording;
  };
  using OnLink = std::function<void(const QString& target)>;

  MultiTurnConversationSheet(QStringList recordingIds, OnLink onLink, Services services, QWidget* parent = nullptr);
  ~MultiTurnConversationSheet() override;

  // --- decided without a screen ---
  // The room under the list: 16 with one message or none; with more, the
  // viewport less the last answer's measured height (unmeasured: the whole
  // viewport), kept between 16 and the viewport.
  static int bottomSpace(int messageCount, int viewportHeight, int lastAnswerHeight);
  // The frame-stepped scroll's ease: 1 - (1 - t)^2, t kept in 0..1.
  static qreal scrollEase(qreal t);
  static QString hint(bool hasConversation);

  // --- what tests read ---
  const QHash<QString, File>& fileCache() const { return cache_; }
  int cacheUpdates() const { return cacheUpdates_; }
  int bottomSpaceHeight() const;
  int lastAnswerHeight() const { return lastAnswerHeight_; }
  QScrollArea* scrollArea() const { return scroll_; }
  QWidget* lastUserMessage() const { return lastUser_; }
  QWidget* lastAnswer() const { return lastAnswer_; }
  QWidget* newChatButton() const { return newChat_; }
  AskAIInputBar* inputBar() const { return bar_; }
  // True while the frame-stepped scroll runs.
  bool isScrolling() const { return scrollStep_.isActive(); }

  // --- what the user does ---
  void sendMessage();
  void startNewChat();
  void showHistorySheet();
  QCoro::Task<> loadSession(MultiFileSession session);
  QCoro::Task<> updateFileCache();
  // Scrolls frame by frame, easing out, to `target` (kept in the list's range).
  void animateScrollTo(int target, int ms = kScrollMs);
  // Two frames on, the last question's top to the top of the list (absent: the end).
  void scrollToShowUserMessageAtTop();

 // As tall as 90 % of its window, as wide as a phone's sheet.
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void onProviderChanged();
  void redraw();
  void rebuildMessages();
  bool updateStreamingAnswer();
  QWidget* buildMessage(int index, int lastUserIndex);
  // The last answer's sources toggle and what it opens.
  std::pair<QWidget*, QWidget*> makeSources();
  void placeBottomSpace();
  void measureLastAnswer();
  void scrollToTop();
  void scrollAfterExpansion();
  void step(int from, int distance, qint64 startMs, int ms);

  QStringList recordingIds_;
  OnLink onLink_;
  Services services_;
  FileSystemService files_;
  QHash<QString, File> cache_;
  QStringList lastSeenSelection_;
  bool listening_ = false;
  bool pendingScroll_ = false;
  int lastAnswerHeight_ = 0;
  int cacheUpdates_ = 0;

  QLabel* title_ = nullptr;
  QWidget* newChat_ = nullptr;
  QWidget* newChatGap_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* listColumn_ = nullptr;
  QWidget* bottom_ = nullptr;
  QPointer<QWidget> lastUser_;
  QPointer<QWidget> lastAnswer_;
  QPointer<ChatMessageBubble> streamingBubble_;
  struct Built {
    QString role, content;
    QPointer<QWidget> widget;
  };
  QList<Built> built_;
  // The choice and the records the last answer's sources toggle was made with.
  std::pair<QStringList, QHash<QString, File>> sourcesShown_;
  qsizetype builtCount_ = 0;
  AskAIInputBar* bar_ = nullptr;
  QPointer<DialogRoute> history_;

  ClockTimer openTimer_;
  ClockTimer measureTimer_;
  ClockTimer scrollTimer_;
  ClockTimer scrollStep_;
  ClockTimer expandTimer_;
};

}  // namespace app

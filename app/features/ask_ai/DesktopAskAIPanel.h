#pragma once

#include "features/dictation/DictationProvider.h"
#include "services/FileSystemService.h"
#include "services/models/File.h"
#include "utils/ClockTimer.h"
#include "widgets/AnimationController.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <utility>

class QLabel;
class QScrollArea;
class QTextEdit;
class QVBoxLayout;

namespace app {

class AskAIMicButton;
class AskAIProvider;
class AskAISendButton;
class AskAIStopButton;
class DesktopAskAILinks;
class DesktopAssistantMessageBubble;
class LibraryProvider;
class MacOsAskAiToolbar;
class ProgressRing;
class SelectedFilesChip;
class TeamProvider;
class UrlLauncher;
struct MultiFileSession;

// The Ask AI view of the content panel, over the whole library (Ask-AI
// mode) or over the library's selection. The conversation lives in the
// AskAIProvider, so it outlives the panel; the panel keeps only the
// question being typed and its own cache of the chosen recordings.
// Redrawn on every change of the library, the provider and the question;
// a message's widget stays while what it shows stays.
// UI thread only; the holders outlive the panel.
class DesktopAskAIPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxFiles = 10;

  struct Services {
    LibraryProvider& library;
    AskAIProvider& askAI;
    TeamProvider* teams = nullptr;          // none: questions go without a team
    DictationProvider* dictation = nullptr; // none: no microphone
    ApiClient& api;
    UrlLauncher& browser;                   // where the answers' web and mail links open
  };

  DesktopAskAIPanel(bool isAskAIMode, Services services, QWidget* parent = nullptr);
  ~DesktopAskAIPanel() override;

  bool isAskAIMode() const { return isAskAIMode_; }

  // --- decided without a screen ---
  // The provider's chosen recordings, else the library's selection.
  static QStringList chosenIds(const QStringList& providerIds, const QStringList& librarySelection);
  // "Ask AI", "Ask AI (1 file)", "Ask AI (3 files)".
  static QString title(int count);
  static QString inputHint(bool isAskAIMode, bool hasConversation);
  static bool inputEnabled(bool isAskAIMode, bool streaming, int chosen);
  static bool overLimit(bool isAskAIMode, int chosen) { return !isAskAIMode && chosen > kMaxFiles; }
  static QString limitText() { return QStringLiteral("Maximum 10 files can be selected for Ask AI"); }

  QStringList chosenIds() const;
  // What the last answer shows as its sources: the selection, then the
  // recordings its tools named.
  QStringList sourceIds() const;
  // Ids whose recording could not be fetched: their chips say so instead of loading.
  const QSet<QString>& unavailableIds() const { return unavailable_; }
  QString shownTitle() const;
  QTextEdit* input() const { return input_; }
  MacOsAskAiToolbar* toolbar() const { return toolbar_; }
  SelectedFilesChip* chip() const { return chip_; }
  QLabel* limitLine() const { return limit_; }
  QLabel* errorLine() const { return error_; }
  QWidget* inputBox() const { return box_; }
  QWidget* messageList() const { return list_; }
  QWidget* processingIndicator() const { return processing_; }
  AskAISendButton* sendButton() const { return send_; }
  AskAIStopButton* stopButton() const { return stop_; }
  AskAIMicButton* micButton() const { return mic_; }
  const QHash<QString, File>& fileCache() const { return cache_; }
  // What every answer's links do.
  DesktopAskAILinks* links() const { return links_.get(); }
  bool isEmptyState() const;
  // The input's number of lines shown, 1 to 5.
  int inputLines() const;

  // --- what the user does ---
  QCoro::Task<> processQuestion();
  void close();
  void newChat();
  void removeChip(const QString& id);
  // The picker's whole choice, mirrored into the library's selection.
  void applyPickerChoice(const QStringList& ids);
  void showAddFilesSheet();
  void showHistoryModal();
  void loadSession(const MultiFileSession& session);
  void handleTranscriptReady(const QString& text);
  void handleDictationStateChanged(DictationState state);

  QCoro::Task<> updateFileCache();
  void scheduleFileCacheUpdate();
  QCoro::Task<> updateFileCacheForIds(QStringList ids);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void redraw();
  void rebuildToolbar(bool hasConversation, const QString& title);
  void rebuildMessages();
  // While an answer streams into a bubble already built, only its text changes (no blank frame).
  bool updateStreamingAnswer();
  // What one message of the list shows, to tell whether its widget can stay.
  struct Shown {
    enum class Kind { thinking, question, answer };
    Kind kind = Kind::question;
    QString text;  // the thinking line and its name, or the question; an answer holds its own
    bool answering = false;
    bool cut = false;
    QString failure;  // what went wrong with the answer, said under it when it is cut or empty
    bool withSources = false;
    QStringList sources;
    QSet<QString> unavailable;
    QHash<QString, File> cached;  // the sources' records as the toggle was made with them
    int theme = 0;  // the theme it was made in: a question's and the sources' colours are set when made
  };
  struct Built {
    QPointer<QWidget> widget;
    Shown shown;
  };
  Shown shownFor(int index) const;
  // The widget built for a message, kept when it can show the message as it is now.
  QWidget* keptMessage(const Built& built, const Shown& wanted, int index);
  QWidget* buildMessage(int index, const Shown& shown);
  // The last answer's sources toggle and what it opens; none without sources.
  std::pair<QWidget*, QWidget*> makeSources();
  void refreshInput();
  void placeInputBox();
  void placeBottomSpace();
  void scrollToUserMessageAtTop();
  void scrollAfterExpansion(QPointer<QWidget> expanded);
  void animateScrollTo(int target, int ms);
  void noteUnavailable(const QStringList& asked, const QHash<QString, File>& fetched);

  bool isAskAIMode_;
  Services services_;
  FileSystemService files_;
  std::unique_ptr<DesktopAskAILinks> links_;
  QHash<QString, File> cache_;
  QSet<QString> lastSeenIds_;
  QSet<QString> unavailable_;
  DictationState dictationState_ = DictationState::idle;

  QVBoxLayout* column_ = nullptr;
  MacOsAskAiToolbar* toolbar_ = nullptr;
  bool toolbarHasNewChat_ = false;
  QWidget* body_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* listColumn_ = nullptr;
  QPointer<DesktopAssistantMessageBubble> streamingBubble_;
  qsizetype builtCount_ = 0;
  QList<Built> built_;  // one a message of the conversation, in order
  QWidget* bottomSpace_ = nullptr;
  int themeCount_ = 0;
  QWidget* processing_ = nullptr;
  QWidget* box_ = nullptr;
  QLabel* error_ = nullptr;
  QLabel* limit_ = nullptr;
  QTextEdit* input_ = nullptr;
  SelectedFilesChip* chip_ = nullptr;
  AskAISendButton* send_ = nullptr;
  AskAIStopButton* stop_ = nullptr;
  AskAIMicButton* mic_ = nullptr;

  ClockTimer cacheTimer_;
  ClockTimer scrollTimer_;
  ClockTimer expandTimer_;
  AnimationController scrollAnimation_{220};
  int scrollFrom_ = 0;
  int scrollTo_ = 0;
  AnimationController::Curve scrollCurve_ = AnimationController::Curve::easeOutCubic;
};

}  // namespace app

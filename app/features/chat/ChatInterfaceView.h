#pragma once

#include "features/chat/ChatInputRules.h"
#include "utils/ClockTimer.h"
#include "widgets/AnimationController.h"

#include <QCoroTask>
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace app {

class AskAIMicButton;
class ChatInterface;
class ChatThinkingDots;
class DictationProvider;
class LibraryProvider;
class SelectedVideoProvider;
class SettingsProvider;

// The question field: one paragraph in a rounded 40-point field that takes a
// second line when its hint or text does not fit on one at the column's width
// (a narrow column cut the hint); beyond two lines the text scrolls. Return
// sends and never breaks the line.
class ChatField : public QPlainTextEdit {
  Q_OBJECT

 public:
  static constexpr int kOneLineHeight = 40;
  static constexpr int kMaxLines = 2;

  explicit ChatField(QWidget* parent);
  QString text() const { return toPlainText(); }
  void setText(const QString& text);
  void setHint(const QString& hint);
  // Lines the field is tall now (1 or 2).
  int shownLines() const { return lines_; }
  // Vertical room around the one line: the style sheet's padding.
  int verticalPadding() const;

 signals:
  void returnPressed();
  void heightChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int linesFor(const QString& text) const;
  void fitHeight();

  int lines_ = 1;
};

// What ChatInterface shows: the message list with the core's bubbles and
// the thinking dots, the suggestion chips of an empty chat, and the input
// bar (settings menu, field, the right-hand control of ChatInputRules).
// It lies over the whole chat and follows its changed() signal; a message
// appended while shown slides in, the ones present at the start do not.
// UI thread only; the chat and the holders outlive the view.
class ChatInterfaceView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kQuestionEntranceMs = 280;
  static constexpr int kAnswerEntranceMs = 200;
  static constexpr int kScrollToQuestionMs = 300;
  static constexpr std::chrono::milliseconds kScrollDebounce{16};
  static constexpr int kListTailSpace = 16 + 72;
  // A long chat opens with this many bubbles; the rest follow a batch a turn.
  static constexpr int kFirstBatch = 24;
  static constexpr int kBackfillBatch = 40;

  struct Deps {
    QString recordingId;  // locked in the file picker
    SelectedVideoProvider* selected = nullptr;  // none: a recording without file record
    SettingsProvider* settings = nullptr;       // none: the language stays "en"
    DictationProvider* dictation = nullptr;     // none: no microphone
    const LibraryProvider* library = nullptr;   // the file picker's list
    std::function<QString()> teamId;
    std::function<void(double)> onScrollPositionChanged;
  };

  ChatInterfaceView(ChatInterface& chat, Deps deps, QWidget* parent);
  ~ChatInterfaceView() override;

  ChatInputRules::State inputState() const;
  ChatInputRules::Bar bar() const { return ChatInputRules::bar(inputState()); }
  ChatField* field() const { return field_; }
  // The control shown now on the right of the field.
  ChatInputRules::RightButton shownButton() const { return shown_; }
  QWidget* chips() const { return chips_; }
  // The last question's failure, as the user reads it; hidden when it went well.
  QLabel* failureLabel() const { return failure_; }
  bool chipsShown() const;
  ChatThinkingDots* thinking() const { return thinking_; }
  QScrollArea* list() const { return list_; }
  int itemCount() const { return int(items_.size()); }
  bool backfilling() const { return backfill_.isActive(); }
  QWidget* item(int index) const { return items_.value(index); }
  // Entrance animations still held (finished ones are dropped).
  int runningEntrances() const { return int(entrances_.size()); }
  QToolButton* settingsButton() const { return settingsButton_; }
  QToolButton* newChatButton() const { return newChat_; }

  const QString& outputLanguageCode() const { return outputLanguage_; }
  DictationState dictationState() const { return dictation_; }
  void setDictationState(DictationState state);
  // The mic's final text: into the field, then sent after this event.
  void onTranscript(const QString& text);

  // The settings menu as it would open now.
  QMenu* buildSettingsMenu();
  // Switching on a recording over the limit shows "Video Too Long" and keeps it off.
  bool handleVideoModeToggle(bool on);
  void applyPicked(const QStringList& received);
  QCoro::Task<> loadOutputLanguage();
  QCoro::Task<> updateOutputLanguage(QString code);
  QCoro::Task<> showClearChatDialog();
  void showLanguageDialog();

  void send();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Entrance;

  void sync();
  void syncMessages();
  void rebuildList();
  void appendItem(int index, bool animate);
  void backfill();
  void updateBar();
  void updateChips();
  void scrollToQuestion();
  void placeOverlays();
  int barHeight() const;
  double durationSeconds() const;
  bool hasVideo() const;
  bool hasTranscript() const;
  void showFilePicker();
  void alert(const QString& title, const QString& text);

  ChatInterface& chat_;
  Deps deps_;
  QScrollArea* list_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QList<QWidget*> items_;
  ChatThinkingDots* thinking_ = nullptr;
  QWidget* chips_ = nullptr;
  QLabel* failure_ = nullptr;
  QWidget* bar_ = nullptr;
  QToolButton* settingsButton_ = nullptr;
  ChatField* field_ = nullptr;
  QWidget* send_ = nullptr;
  QWidget* stop_ = nullptr;
  QWidget* spinner_ = nullptr;
  AskAIMicButton* mic_ = nullptr;
  QToolButton* newChat_ = nullptr;
  ChatInputRules::RightButton shown_ = ChatInputRules::RightButton::mic;
  DictationState dictation_ = DictationState::idle;
  QString outputLanguage_ = QStringLiteral("en");
  QList<std::shared_ptr<Entrance>> entrances_;
  AnimationController scroll_{kScrollToQuestionMs};
  int scrollFrom_ = 0;
  int scrollTo_ = 0;
  ClockTimer scrollDebounce_;
  ClockTimer afterLayout_;
  ClockTimer backfill_;
  int initialCount_ = 0;  // messages there when the list was built: no entrance
  bool built_ = false;
  bool lastAwaiting_ = false;
};

}  // namespace app

#pragma once

#include "utils/ClockTimer.h"
#include "widgets/AnimationController.h"
#include "widgets/PulseAnimation.h"
#include "widgets/SheetCard.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>

#include <functional>

class QAbstractButton;
class QLabel;
class QTextEdit;

namespace app {

class ProgressRing;
class QuickDictationSource;
class RecordingControls;
class RecordingTimer;

// The "Quick Dictation" sheet: 385 ms after its first frame it starts a
// dictation without auto-paste, shows the clock and the live text, and after
// the stop the final text in an editor, copied once to the clipboard, with
// save, history and "New Dictation". It does no transcription: the source
// captures, transcribes and tells. Closing it leaves a running dictation to
// the source. Timers and animations run on the app clock. UI thread only.
class MobileDictationSheet : public SheetCard {
  Q_OBJECT

 public:
  static constexpr const char* kTitle = "Quick Dictation";

  struct Services {
    QuickDictationSource* dictation = nullptr;  // outlives the sheet
    // Stores an edited text under the dictation's id; raises on failure. None: every save fails.
    std::function<QCoro::Task<>(QString id, QString text)> updateDictationInHistory;
    // Default: the system clipboard.
    std::function<QCoro::Task<>(QString text)> copyToClipboard;
    // Opens the dictation history; none hides the button.
    std::function<void(QWidget* context)> openHistory;
  };

  // What the body shows for the sheet's state.
  struct Flags {
    bool initialising = true;
    bool listening = false;
    bool processing = false;
    bool shownEmpty = true;
    bool keptEmpty = true;
    bool hasChanges = false;
    bool saving = false;
    bool saved = false;
    bool copied = false;
  };
  enum class Result { nothing, processingText, emptyArea, noSpeech, listeningHint, editor };
  enum class Controls { none, transcribing, recording, actions };
  enum class Action { none, save, saving, saved, copy, copied };
  struct Plan {
    bool spinner = false;
    bool clock = false;
    bool liveText = false;
    Result result = Result::nothing;
    Controls controls = Controls::none;
    Action action = Action::none;
  };
  static Plan plan(const Flags& flags);

  explicit MobileDictationSheet(Services services, QWidget* parent = nullptr);
  ~MobileDictationSheet() override;

  // Opens a fresh sheet over `context`'s window; resolves when it closed.
  static QCoro::Task<QVariant> show(QWidget* context, Services services);

  Flags flags() const;
  const QString& shownText() const { return shown_; }
  const QString& keptText() const { return kept_; }
  const QString& savedText() const { return saved_; }
  const PulseAnimation& pulse() const { return pulse_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool hasChanges() const;
  void addListener();
  void removeListener();
  void onTranscriptionUpdate();
  void scrollLiveTextToEnd();
  QCoro::Task<> startListening();
  QCoro::Task<> stopListening();
  QCoro::Task<> cancelListening();
  QCoro::Task<> togglePause();
  QCoro::Task<> startNewRecording();
  QCoro::Task<> copy();
  QCoro::Task<> saveChanges();
  QCoro::Task<> copyText(QString text);
  void toastError(const QString& message);
  void refresh();
  void applyTheme();

  Services services_;
  QPointer<QuickDictationSource> source_;
  PulseAnimation pulse_;
  AnimationController scroll_;
  int scrollFrom_ = 0;
  int scrollTo_ = 0;
  bool listening_ = false;
  bool processing_ = false;
  bool initialising_ = true;
  QString shown_;
  QString kept_;
  QString saved_;
  bool copied_ = false;
  bool saving_ = false;
  bool savedMark_ = false;
  bool firstFrameScheduled_ = false;
  bool settingEditor_ = false;
  QMetaObject::Connection listener_;
  ClockTimer startTimer_;
  ClockTimer copyFeedback_;

  ProgressRing* spinner_ = nullptr;
  RecordingTimer* timer_ = nullptr;
  QTextEdit* liveText_ = nullptr;
  QTextEdit* processingText_ = nullptr;
  QWidget* emptyArea_ = nullptr;
  QLabel* hint_ = nullptr;
  QTextEdit* editor_ = nullptr;
  QWidget* transcribing_ = nullptr;
  RecordingControls* controls_ = nullptr;
  QWidget* actions_ = nullptr;
  QAbstractButton* history_ = nullptr;
  QAbstractButton* newDictation_ = nullptr;
  QAbstractButton* save_ = nullptr;
  QAbstractButton* copy_ = nullptr;
  ProgressRing* savingRing_ = nullptr;
  QWidget* actionSpace_ = nullptr;
};

}  // namespace app

#pragma once

#include "features/dictation/DictationProvider.h"
#include "services/FileSystemService.h"
#include "services/models/File.h"
#include "utils/ClockTimer.h"
#include "widgets/AnimationController.h"

#include <QCoroTask>
#include <QHash>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;

namespace app {

class ApiClient;
class AskAIMicButton;
class AskAIProvider;
class AskAISendButton;
class LibraryProvider;
class ProgressRing;
class SelectedFilesChip;
class SettingsProvider;
class TagsProvider;
class TeamProvider;

// The question bar at the bottom of the narrow library screen: the chosen
// recordings as chips, a question field, and send, microphone or a spinner.
// A question clears the conversation, opens the conversation sheet over the
// chosen recordings and streams the answer there; the last answer is kept in
// the user's tags. With nothing chosen (outside Ask-AI mode) a tap on the
// field explains the feature. Time links of the answer open the cited
// recording; only "<uuid>@<seconds>" names a recording, bare seconds mean
// the first chosen one. The selection belongs to the screen: the bar asks
// it to add or remove. UI thread only; the holders outlive the bar.
class MultiAskAIInput : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxFiles = 10;
  static constexpr int kSendMs = 250;
  static constexpr int kFadeInMs = 200;
  static constexpr int kRightButton = 28;
  static constexpr int kMaxLinkSecondsDigits = 9;

  struct Inputs {
    QStringList selectedIds;
    std::function<void(const QString&)> onRemove;
    std::function<void(const QString&)> onAdd;
    bool isAskAIMode = false;
  };
  struct Services {
    AskAIProvider& askAI;
    LibraryProvider& library;
    SettingsProvider& settings;
    TagsProvider& tags;
    TeamProvider* teams = nullptr;
    DictationProvider* dictation = nullptr;  // none: no microphone
    ApiClient& api;
    // Pushes the recording's detail screen at a second; none: links only log.
    std::function<void(const QString& fileId, qint64 seconds)> openRecording;
  };
  enum class RightControl { spinner, send, mic, none };

  // --- decided without a screen ---
  static bool atMaximum(int count) { return count >= kMaxFiles; }
  static QString hint(DictationState dictation, int count, bool isAskAIMode);
  static bool fieldEditable(int count, bool isAskAIMode) { return count > 0 || isAskAIMode; }
  static bool fieldEnabled(bool processing, int count, DictationState dictation) {
    return !processing && !atMaximum(count) && dictation == DictationState::idle;
  }
  static RightControl rightControl(bool processing, bool hasText, bool hasMic);
  static bool sendEnabled(int count, bool isAskAIMode, bool processing) {
    return (count > 0 || isAskAIMode) && !atMaximum(count) && !processing;
  }
  struct LinkTarget {
    QString fileId;
    qint64 seconds = 0;
  };
  // Only "<uuid>@<seconds>" or bare seconds (the first chosen recording); anything else: none.
  static std::optional<LinkTarget> readLink(const QString& target, const QStringList& selectedIds);
  // "1:15", "1:02:05".
  static QString formatTimestamp(qint64 seconds);

  MultiAskAIInput(Inputs inputs, Services services, QWidget* parent = nullptr);
  ~MultiAskAIInput() override;

  // New inputs from the screen: the cache is refreshed; a new selection clears the error.
  void setInputs(Inputs inputs);

  // --- what tests read ---
  QLineEdit* field() const { return field_; }
  QLabel* errorLine() const { return error_; }
  QLabel* maximumLine() const { return maximum_; }
  SelectedFilesChip* chip() const { return chip_; }
  AskAISendButton* sendButton() const { return send_; }
  bool isProcessing() const { return processing_; }
  QString errorText() const { return errorText_; }
  RightControl shownControl() const;
  qreal sendAnimationValue() const { return sendAnimation_.value(); }
  qreal fadeInValue() const { return fadeIn_.value(); }
  const QHash<QString, File>& fileCache() const { return cache_; }

  // --- what the user does ---
  QCoro::Task<> processQuestion();
  QCoro::Task<> updateSavedResponse(QString answer);
  void handleTimestampLink(const QString& target);
  void submitFromKeyboard();
  void showAddFilesSheet();
  void applyPickerChoice(const QStringList& chosen);
  void explain();
  void handleTranscriptReady(const QString& text);
  void handleDictationStateChanged(DictationState state);
  QCoro::Task<> updateFileCache();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void onTextChanged();
  void setError(const QString& text);
  void placeSendButton();

  Inputs inputs_;
  Services services_;
  FileSystemService files_;
  QHash<QString, File> cache_;
  bool processing_ = false;
  QString errorText_;
  DictationState dictation_ = DictationState::idle;

  QLabel* maximum_ = nullptr;
  QWidget* row_ = nullptr;
  QWidget* add_ = nullptr;
  QGraphicsOpacityEffect* rowOpacity_ = nullptr;
  SelectedFilesChip* chip_ = nullptr;
  QLineEdit* field_ = nullptr;
  QWidget* right_ = nullptr;
  ProgressRing* spinner_ = nullptr;
  AskAISendButton* send_ = nullptr;
  AskAIMicButton* mic_ = nullptr;
  QLabel* error_ = nullptr;

  AnimationController sendAnimation_{kSendMs};
  AnimationController fadeIn_{kFadeInMs};
  ClockTimer fadeTimer_;
};

}  // namespace app

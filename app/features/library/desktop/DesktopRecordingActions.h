#pragma once

#include "native/NativeReply.h"
#include "widgets/Glyph.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;

namespace app {

class AnimationController;
class DictationProvider;
class HotkeyService;
class LibraryProvider;
class MacRecordingProvider;
class ProgressRing;
class TeamProvider;
class DesktopRecordingActionButton;

// The home view of the content panel: the five ways to add something to the
// library, or, while a recording or dictation runs or is being finished, a
// status card with its clock and a stop button.
class DesktopRecordingActions : public QWidget {
  Q_OBJECT

 public:
  struct Providers {
    MacRecordingProvider& screen;
    MacRecordingProvider& audio;
    DictationProvider& dictation;
    // Calls `onChange` on `receiver` whenever the voice recorder's holder
    // changes, while `receiver` lives; none: the panel does not follow it.
    std::function<void(QObject* receiver, std::function<void()> onChange)> followRecorder;
    const TeamProvider& teams;
    LibraryProvider& library;
    HotkeyService& hotkeys;  // also the way to the runner's window gestures
  };

  // What the panel hands to other features. Empty members take the defaults
  // named below.
  struct Actions {
    // UploadProvider::uploadFile (file path, team id, folder id, name); empty: nothing is uploaded.
    std::function<QCoro::Task<bool>(QString path, QString teamId, QString folderId, QString name)> uploadFile;
    // The link import of DesktopUrlImportDialog; empty: the dialog does not open.
    std::function<QCoro::Task<bool>(QString folderId, QString teamId, QString link)> importLink;
    // The open panel for one media file; default: the system's. None: cancelled.
    std::function<std::optional<QString>(QWidget* context)> pickFile;
  };

  // What the flags of the providers make the panel show.
  struct Inputs {
    bool screenRecording = false, screenStarting = false, screenPostProcessing = false, screenModeActive = false;
    bool audioRecording = false, audioStarting = false, audioPostProcessing = false, audioModeActive = false;
    qint64 screenSeconds = 0, audioSeconds = 0;
    bool dictationActive = false, dictationProcessing = false;
    int dictationSeconds = 0;
  };
  struct View {
    bool showsStatusCard = false;
    QString statusText;
    std::optional<QString> clock;  // none: a spinner
    bool showsStop = false;
    std::optional<QString> dictationBadge;  // "Dictating" or "Processing"
    bool audioDisabled = false;
    bool screenDisabled = false;
  };
  static View decide(const Inputs& inputs);
  // "mm:ss", minutes not capped.
  static QString formatClock(qint64 seconds);
  static bool showsHotkeyChip(const QString& label, bool enabled) { return !label.isEmpty() && enabled; }
  // The 19 media extensions of the open panel.
  static const QStringList& uploadExtensions();

  DesktopRecordingActions(Providers providers, Actions actions, QWidget* parent = nullptr);
  ~DesktopRecordingActions() override;

  Inputs inputs() const;
  View view() const { return decide(inputs()); }
  const QString& hotkeyLabel() const { return hotkeyLabel_; }

  // The actions as the buttons run them.
  QCoro::Task<> startAudioRecording();
  QCoro::Task<> startScreenRecording();
  QCoro::Task<> importUrl();
  QCoro::Task<> startDictation();
  QCoro::Task<> uploadRecording();
  QCoro::Task<> stop();
  QCoro::Task<> openHotkeySettings();
  QCoro::Task<> startWindowDrag();
  // Fetches the hot-key label again (set-up, a new configuration, return to the foreground).
  QCoro::Task<> refreshHotkeyLabel();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoro::Task<> startRecording(MacRecordingProvider& target, const MacRecordingProvider& other, QString kind);
  // A window-control call without arguments; a failure is only printed.
  static void logWindowControlFailure(const NativeAck& reply, const QString& failure);
  void applyHotkeyId(const QString& hotkeyId);
  void rebuild();
  void applyTheme();
  QString folderId() const;
  QString teamId() const;

  Providers providers_;
  Actions actions_;
  QString hotkeyLabel_;
  std::unique_ptr<AnimationController> fade_;
  bool dragSent_ = false;
  QStackedWidget* stack_ = nullptr;
  QWidget* actionList_ = nullptr;
  QWidget* statusCard_ = nullptr;
  QLabel* heading_ = nullptr;
  QLabel* statusText_ = nullptr;
  QLabel* badge_ = nullptr;
  QLabel* clock_ = nullptr;
  ProgressRing* spinner_ = nullptr;
  QWidget* stopButton_ = nullptr;
  DesktopRecordingActionButton* audioButton_ = nullptr;
  DesktopRecordingActionButton* screenButton_ = nullptr;
  DesktopRecordingActionButton* importButton_ = nullptr;
  DesktopRecordingActionButton* dictationButton_ = nullptr;
  DesktopRecordingActionButton* uploadButton_ = nullptr;
};

}  // namespace app

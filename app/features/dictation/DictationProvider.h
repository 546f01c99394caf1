#pragma once

#include "engine/BinaryMessenger.h"
#include "features/desktop_integration/WindowFocusService.h"
#include "features/dictation/DictationRecorder.h"
#include "features/dictation/DictationSettings.h"
#include "native/NativeDictationAudioService.h"
#include "native/WindowControlChannel.h"
#include "utils/ClockTimer.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace app {

class ApiClient;
class DictationService;
class DictationStreamingService;
class MacRecordingProvider;
class PermissionsService;
class Preferences;
class SystemTrayService;
class TeamProvider;

// The chosen capture road: only `streaming` takes the streaming road.
enum class DictationMode { automatic, streaming, batch };
// "DictationMode.auto", "DictationMode.streaming", "DictationMode.batch".
QString dictationModeText(DictationMode mode);

// A microphone button's own progress (the holder keeps flags instead).
enum class DictationState { idle, starting, listening, stopping, processing };

// The app's one state holder of dictation: starts and ends a dictation,
// records the microphone to a WAV file, has the service clean it up, saves,
// copies and pastes the text, and drives the runner's dictation panel, the
// meeting detector's dictation flag and the tray's. Views read the flags.
// UI thread only; operations interleave only at their waits, and the flags
// are the only guard.
class DictationProvider : public QObject {
  Q_OBJECT

 public:
  struct Services {
    // The window-control and meeting-detection channels; none: no runner calls.
    const engine::BinaryMessenger::Endpoint* messenger = nullptr;
    PermissionsService* permissions = nullptr;  // none: the microphone counts as refused
    ApiClient* rest = nullptr;                  // the token and the save; none: nothing saved
    DictationService* dictation = nullptr;      // the clean-up request
    DictationSettings* settings = nullptr;      // the history and the output language
    const TeamProvider* teams = nullptr;        // the custom vocabulary
    // "dictation_mode_preference" and the output language kept; none: the mode stays automatic
    // and no kept language is read.
    Preferences* preferences = nullptr;
    // The tray's dictation flag, its mode and its mute; none: a tray of its own, never shown.
    SystemTrayService* tray = nullptr;
    // Whose panels the dictation panel keeps clear of.
    const MacRecordingProvider* screenRecording = nullptr;
    const MacRecordingProvider* audioRecording = nullptr;
    // Default: the microphone WAV recorder.
    std::function<std::unique_ptr<DictationRecorder>()> makeRecorder;
    // Default: the system clipboard.
    std::function<QCoro::Task<>(QString text)> copyToClipboard;
    // The main window to the front; the settings panel on a route.
    std::function<void()> showMainWindow;
    std::function<void(const QString& route)> showSettingsRoute;
    // How a failure reaches the user (a toast); the log has it either way.
    std::function<void(const QString& message)> reportError;
    // Where the recordings go; default: the app's private temporary folder.
    QString temporaryDirectory;
  };

  static constexpr int kUnauthenticatedLimit = 3;
  static constexpr const char* kModePreferenceKey = "dictation_mode_preference";
  static constexpr const char* kLoginRequiredText = "Please login to continue dictation";
  static constexpr const char* kStreamingFailedText = "Streaming dictation failed. Please try again.";
  // After the key release the microphone keeps going this long for the last words.
  static constexpr std::chrono::milliseconds kStreamingTail{750};

  explicit DictationProvider(Services services, QObject* parent = nullptr);
  ~DictationProvider() override;

  DictationMode dictationMode() const { return dictationMode_; }
  bool isDictationModeActive() const { return isDictationModeActive_; }
  // Virtual, like the reads and steps below, for the microphone button's tests.
  virtual bool isListening() const { return isListening_; }
  virtual bool isProcessing() const { return isProcessing_; }
  bool isStreaming() const { return isStreaming_; }
  bool isPaused() const { return isPaused_; }
  bool autoPaste() const { return autoPaste_; }
  virtual const QString& transcript() const { return transcript_; }
  const QString& streamingTranscript() const { return streamingTranscript_; }
  virtual const QString& lastDictation() const { return lastDictation_; }
  bool hasLastDictation() const { return !lastDictation_.isEmpty(); }
  const std::optional<QString>& lastDictationId() const { return lastDictationId_; }
  int unauthenticatedDictationCount() const { return unauthenticatedDictationCount_; }
  int recordingSeconds() const { return recordingSeconds_; }
  const std::optional<QString>& recordingPath() const { return recordingPath_; }
  bool isHUDPreloaded() const { return isHUDPreloaded_; }

  // Completes once the capture is asked for, without waiting for it.
  QCoro::Task<> activateDictationMode(bool autoPaste = false);
  // Completes when the dictation is finished (pasted when asked) and cleared.
  QCoro::Task<> deactivateDictationMode();
  // The one stop of every caller (home panel, tray, panel, hot-key release,
  // quit): ends the capture of whichever road runs and completes it. A stop
  // while the capture is still starting ends it as soon as it has started;
  // a stop while nothing runs changes nothing.
  QCoro::Task<> stopDictation();
  // The runner heard another key with the dictation key: that press was a
  // shortcut. Its recording is dropped (nothing sent, saved, copied or
  // pasted) and the panel goes, also when the capture is still starting.
  QCoro::Task<> discardShortcut();
  // Between the activation and the capture's start (or its failure).
  bool isStarting() const { return isStarting_; }
  // The panel's stop: ends a capture, or clears an activation.
  QCoro::Task<> handleHUDClose();
  QCoro::Task<> cancelDictation();
  QCoro::Task<> pauseDictation();
  QCoro::Task<> resumeDictation();
  // Asks the runner once (until it confirms) to prepare the panel.
  QCoro::Task<> preloadHUD();
  virtual QCoro::Task<bool> checkMicrophonePermission();
  virtual QCoro::Task<bool> requestMicrophonePermission();
  QCoro::Task<> showDictationHistory();
  QCoro::Task<> showCustomVocabularySettings();

  // The batch road.
  virtual QCoro::Task<> startListening();
  // Ends the capture and completes the dictation, paste included.
  virtual QCoro::Task<> stopListening();
  // The streaming road: the microphone as live chunks, the running
  // transcript on the panel.
  QCoro::Task<> startStreamingListening();
  // Ends the capture after the tail; the completion follows when the
  // cleaned text has arrived.
  QCoro::Task<> stopStreamingListening();
  // Ends the dictation after a streaming failure: nothing saved or pasted.
  QCoro::Task<> handleStreamingFailure();
  const DictationStreamingService* streamingService() const { return streaming_.get(); }

  // An edited text stored under a saved dictation's id, through the
  // settings holder's history; raises when there is none or it fails.
  QCoro::Task<> updateDictationInHistory(QString id, QString text);

  // The tray's Paste Last: saved again, copied, 100 ms, pasted.
  QCoro::Task<> pasteLastDictation();

  // A caller whose stop failed: the panel must not stay on "Processing...".
  void clearProcessingState() {
    isProcessing_ = false;
    notify();
  }

  // Stops the timer and the capture; later calls do nothing to the runner.
  void dispose();

 signals:
  void changed();

 private:
  void setError(const QString& message);
  void notify() { emit changed(); }
  bool offsetForRecording() const;
  void startRecordingTimer();
  void stopRecordingTimer();
  bool isUserAuthenticated() const;
  bool hasReachedUnauthenticatedLimit() const;

  // Runner calls; failures are logged and the dictation goes on.
  void showHUD();
  QCoro::Task<> hideHUD();
  QCoro::Task<> updateHUDRecordingState(bool recording);
  QCoro::Task<> updateHUDProcessingState(bool processing);
  void notifyNativeMicrophoneState(bool active);
  QCoro::Task<> triggerGlobalPaste();
  // The panel out of its recording and processing states.
  QCoro::Task<> endHUDStates();
  // Those states ended, the panel hidden and the tray's flag off.
  QCoro::Task<> closePanelAndTray();
  // No capture, no text of one.
  void clearCapture();
  QCoro::Task<> setTrayDictationMode(bool active);

  // The capture of the chosen road; a failure is reported.
  QCoro::Task<> startReportingFailure();
  // A pause or resume of the recorder: notifies, or reports `failure`.
  QCoro::Task<> recorderStep(QCoro::Task<> step, QString failure);
  QCoro::Task<> prefetchSettingsAndContext();
  QCoro::Task<> processAudioFile(QString path);
  QCoro::Task<> completeDictation(QString text, bool streamingRoad);
  // The end of both roads: flags, panel and tray cleared; the batch road's
  // recording removed.
  QCoro::Task<> finishProcessing(std::optional<QString> path);
  // The completion of both roads: saved, copied and pasted unless empty, then finished.
  QCoro::Task<> completeAndFinish(QString text, std::optional<QString> path);
  QCoro::Task<bool> ensureMicrophone();
  // Ends the capture of whichever road is running.
  QCoro::Task<> stopCurrentCapture();
  QCoro::Task<> setupStreamingTranscriptionWithBuffer(quint64 generation);
  void handlePartialTranscript(const QString& text);
  QCoro::Task<> handleStreamingError(QString message);
  QCoro::Task<std::optional<QString>> saveDictation(QString text);
  QCoro::Task<> copyToClipboard(QString text);
  std::optional<QString> getCustomVocabulary() const;
  QCoro::Task<std::optional<QVariantMap>> getWindowContext();

  Services services_;
  std::unique_ptr<SystemTrayService> ownTray_;  // when given none
  std::optional<WindowControlChannel> windowControl_;
  std::optional<WindowFocusService> windowFocus_;
  std::unique_ptr<DictationRecorder> recorder_;
  std::optional<NativeDictationAudioService> nativeAudio_;
  std::unique_ptr<DictationStreamingService> streaming_;
  DictationMode dictationMode_ = DictationMode::automatic;
  bool isDictationModeActive_ = false;
  bool isListening_ = false;
  bool isProcessing_ = false;
  bool isStreaming_ = false;
  bool isPaused_ = false;
  bool autoPaste_ = false;
  bool disposed_ = false;
  bool isStarting_ = false;
  // What a stop or a shortcut during the start asked for, done once it has started.
  enum class AfterStart { nothing, stop, discard };
  AfterStart afterStart_ = AfterStart::nothing;
  // This capture's stop came during its start: a tap, whose silence is no failure.
  bool tapped_ = false;
  // Moves on at every streaming start and cancel: a set-up still gathering
  // its context opens no socket for a dictation that is gone.
  quint64 streamGeneration_ = 0;
  QString transcript_;
  QString streamingTranscript_;
  QString lastDictation_;
  std::optional<QString> lastDictationId_;
  int unauthenticatedDictationCount_ = 0;
  ClockTimer recordingTimer_;
  int recordingSeconds_ = 0;
  std::optional<QString> recordingPath_;
  bool isHUDPreloaded_ = false;

  // Gathered while the user speaks, for the next processing.
  struct Prefetched {
    bool settings = false;  // the settings holder was looked up
    std::optional<QString> customVocabulary;
    std::optional<QVariantMap> windowContext;
    std::optional<QString> outputLanguage;
  };
  Prefetched prefetched_;
};

}  // namespace app

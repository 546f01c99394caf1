/*
 * Carries a dictation from the key press to text on the clipboard and, if asked, pasted.
 * Activation shows the panel, marks the tray and opens a capture on one of two roads: batch
 * records a WAV file and sends it whole after the stop, streaming sends sound while the user
 * speaks. Both meet in completeAndFinish(), which saves, copies and pastes the text and then
 * resets panel, tray and flags. The flags isStarting_, isListening_, isStreaming_ and
 * isProcessing_ decide which calls are accepted, so they change before the awaits that depend on
 * them. The methods are coroutines, and the provider may be deleted during an await; code that
 * touches members afterwards checks a QPointer first.
 */
#include "features/dictation/DictationProvider.h"

#include "engine/ChannelNames.h"
#include "features/desktop_integration/PermissionsService.h"
#include "features/desktop_integration/SoundService.h"
#include "features/desktop_integration/SystemTrayService.h"
#include "features/dictation/DictationService.h"
#include "features/dictation/DictationStreamingService.h"
#include "features/languages/OutputLanguageUtils.h"
#include "features/recording/MacRecordingProvider.h"
#include "features/team/TeamProvider.h"
#include "native/NativeCall.h"
#include "services/ApiClient.h"
#include "services/AppException.h"
#include "services/Preferences.h"
#include "utils/Clock.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"
#include "utils/PrivateTempFolder.h"
#include "widgets/ClipboardUtils.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

namespace app {

namespace {

using namespace std::chrono_literals;

const Logger& logger() {
  static const Logger log(QStringLiteral("DictationProvider"));
  return log;
}

// Must be called inside a catch block: std::current_exception() is null anywhere else. This is why
// the failure strings below are built in the handler even when they are shown later.
QString failureText() { return describeFailure(std::current_exception()); }

// Size of a plain PCM WAV header. A file of this length or less carries no samples.
constexpr qsizetype kWavHeaderBytes = 44;
// Thrown and caught within processAudioFile(), so that a recording without sound gets its own
// message instead of the general processing failure.
struct EmptyAudio {};

// Half a second of the recorder's 44.1 kHz 16-bit mono.
constexpr qsizetype kTapBytes = 44100;

QString ms(const QElapsedTimer& t) { return QString::number(t.elapsed()) + QStringLiteral("ms"); }

}  // namespace

// The constructor compares these strings with the stored preference, so changing one makes a value
// saved under the old text unrecognised. The automatic mode leaves the switch and takes the last
// return.
QString dictationModeText(DictationMode mode) {
  switch (mode) {
    case DictationMode::streaming: return QStringLiteral("DictationMode.streaming");
    case DictationMode::batch: return QStringLiteral("DictationMode.batch");
    case DictationMode::automatic: break;
  }
  return QStringLiteral("DictationMode.auto");
}

DictationProvider::DictationProvider(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
  // Guarantees a tray for the rest of the class, which uses services_.tray without a null check.
  // The fallback is owned here; a tray passed in stays the caller's.
  if (!services_.tray) {
    ownTray_ = std::make_unique<SystemTrayService>();
    services_.tray = ownTray_.get();
  }
  // Without a messenger these three stay empty. The panel calls then return at once, the window
  // context is nullopt and the streaming road refuses to start, while batch recording still works.
  if (services_.messenger) {
    windowControl_.emplace(*services_.messenger);
    windowFocus_.emplace(*services_.messenger);
    nativeAudio_.emplace(*services_.messenger);
  }
  streaming_ = std::make_unique<DictationStreamingService>(services_.rest);
  recorder_ = services_.makeRecorder ? services_.makeRecorder() : DictationRecorder::microphone();
  // Read once; nothing writes it.
  try {
    const QString key = QString::fromLatin1(kModePreferenceKey);
    const std::optional<QString> stored = services_.preferences ? services_.preferences->getString(key) : std::nullopt;
    if (stored) {
      // The stored text is matched against the text of each mode. An unknown value matches none,
      // so dictationMode_ keeps its default and the log line below names that default.
      for (DictationMode mode : {DictationMode::automatic, DictationMode::streaming, DictationMode::batch}) {
        if (dictationModeText(mode) == *stored) dictationMode_ = mode;
      }
      logger().info(QStringLiteral("Loaded dictation mode preference: ") + dictationModeText(dictationMode_));
    }
  } catch (...) {
    logger().warning(QStringLiteral("Failed to read the dictation mode preference: ") + failureText());
  }
}

// dispose() returns at once on a second call, so an owner may have called it before the deletion.
DictationProvider::~DictationProvider() { dispose(); }

// Reports a message and wakes the listeners, but changes no flag. Callers reset isListening_,
// isProcessing_ and the like themselves.
void DictationProvider::setError(const QString& message) {
  logger().warning(QStringLiteral("Dictation error: ") + message);
  if (services_.reportError) services_.reportError(message);
  notify();
}

// True when the screen or the audio recorder is in HUD mode; a missing service counts as inactive.
// showHUD() passes the answer on as the panel's offset flag.
bool DictationProvider::offsetForRecording() const {
  if (services_.screenRecording && services_.screenRecording->isHUDModeActive()) return true;
  return services_.audioRecording && services_.audioRecording->isHUDModeActive();
}

// --- runner calls ---

void DictationProvider::showHUD() {
  if (!windowControl_ || disposed_) return;
  // A QCoro task starts running when it is called, not when it is awaited, so the call goes out
  // although its task object is dropped at the end of the function. The other calls marked as not
  // awaited rely on this too.
  auto call = windowControl_->showDictationHUD(offsetForRecording());  // not awaited
}

// After the await this touches the acknowledgement and the logger but no member, so it needs no
// QPointer. A member access added below the await would need one. The same holds for the two state
// updates and the paste that follow.
QCoro::Task<> DictationProvider::hideHUD() {
  if (!windowControl_ || disposed_) co_return;
  auto call = windowControl_->hideDictationHUD();
  const NativeAck ack = co_await call;
  if (!ack.isSuccess()) logger().warning(QStringLiteral("Failed to hide dictation HUD: ") + ack.failureText());
}

QCoro::Task<> DictationProvider::updateHUDRecordingState(bool recording) {
  if (!windowControl_ || disposed_) co_return;
  auto call = windowControl_->updateDictationRecordingState(recording);
  const NativeAck ack = co_await call;
  if (!ack.isSuccess()) logger().warning(QStringLiteral("Failed to update HUD recording state: ") + ack.failureText());
}

QCoro::Task<> DictationProvider::updateHUDProcessingState(bool processing) {
  if (!windowControl_ || disposed_) co_return;
  auto call = windowControl_->updateDictationProcessingState(processing);
  const NativeAck ack = co_await call;
  if (!ack.isSuccess()) logger().warning(QStringLiteral("Failed to update HUD processing state: ") + ack.failureText());
}

void DictationProvider::notifyNativeMicrophoneState(bool active) {
  if (!services_.messenger || disposed_) return;
  // The acknowledgement is not looked at here, so a refusal by the runner has no effect on the
  // dictation.
  auto call = native::callAcknowledged(*services_.messenger, QString::fromLatin1(engine::channels::kMeetingDetection),
                                       QStringLiteral("setDictationActive"),
                                       QVariantMap{{QStringLiteral("active"), active}});  // not awaited
}

QCoro::Task<> DictationProvider::triggerGlobalPaste() {
  if (!windowControl_ || disposed_) co_return;
  auto call = windowControl_->globalPaste();
  const NativeAck ack = co_await call;
  if (!ack.isSuccess()) {
    logger().warning(QStringLiteral("Failed to paste: ") + ack.failureText() +
                     QStringLiteral(" (global paste requires accessibility permissions)"));
  }
}

// Catches whatever the tray throws, so callers can await it in the middle of a teardown without a
// try of their own and still reach their next step.
QCoro::Task<> DictationProvider::setTrayDictationMode(bool active) {
  try {
    auto tray = services_.tray->setDictationMode(active);
    co_await tray;
  } catch (...) {
    logger().warning(QStringLiteral("Failed to update system tray: ") + failureText());
  }
}

QCoro::Task<> DictationProvider::endHUDStates() {
  // A QPointer turns null when the QObject it watches is deleted. The second update reads members,
  // so it may run only if the provider outlived the first.
  QPointer<DictationProvider> self(this);
  auto processing = updateHUDProcessingState(false);
  co_await processing;
  if (!self) co_return;
  auto recording = updateHUDRecordingState(false);
  co_await recording;
}

// Resets what belongs to a single capture, without notifying. The timer, isDictationModeActive_
// and autoPaste_ are left alone, and the callers deal with them.
void DictationProvider::clearCapture() {
  isListening_ = false;
  isStreaming_ = false;
  isProcessing_ = false;
  isPaused_ = false;
  transcript_.clear();
  streamingTranscript_.clear();
  recordingSeconds_ = 0;
}

// --- activation ---

QCoro::Task<> DictationProvider::activateDictationMode(bool autoPaste) {
  logger().info(QStringLiteral("Activating dictation mode (autoPaste: %1)").arg(autoPaste ? "true" : "false"));
  isDictationModeActive_ = true;
  autoPaste_ = autoPaste;
  // Runner, panel, tray and listeners hear of the dictation before the permission check and the
  // opening of the microphone, both of which can take a while.
  notifyNativeMicrophoneState(true);
  showHUD();
  auto tray = setTrayDictationMode(true);  // not awaited
  notify();
  auto start = startReportingFailure();  // not awaited: the capture opens by itself
  co_return;
}

QCoro::Task<> DictationProvider::stopCurrentCapture() {
  // Chooses by the capture that is running, not by the preferred mode: isStreaming_ was set when
  // the streaming road opened.
  if (isStreaming_) {
    auto stop = stopStreamingListening();
    co_await stop;
  } else {
    auto stop = stopListening();
    co_await stop;
  }
}

QCoro::Task<> DictationProvider::startReportingFailure() {
  QPointer<DictationProvider> self(this);
  // While this is set, a stop or a discard cannot act, since there is no open capture yet. They
  // leave their wish in afterStart_, which is cleared here so that nothing from an earlier press
  // carries over.
  isStarting_ = true;
  afterStart_ = AfterStart::nothing;
  tapped_ = false;
  try {
    // The automatic mode takes the batch road; streaming has to be chosen explicitly.
    auto start = dictationMode_ == DictationMode::streaming ? startStreamingListening() : startListening();
    co_await start;
  } catch (...) {
    if (self) setError(QStringLiteral("Dictation failed: ") + failureText());
  }
  if (!self) co_return;
  // Has to be false before the calls below. Otherwise discardShortcut() and stopDictation() would
  // take the capture for one still starting, note the wish again and return without ending it.
  isStarting_ = false;
  // Reads the wish and clears it in one step, so it is carried out once.
  const AfterStart next = std::exchange(afterStart_, AfterStart::nothing);
  // A refused or failed start has nothing to end.
  if (!isListening_ || next == AfterStart::nothing) co_return;
  if (next == AfterStart::discard) {
    auto discard = discardShortcut();
    co_await discard;
    co_return;
  }
  // The key was let go before the microphone was open: end it now.
  logger().info(QStringLiteral("The stop came during the start - stopping now"));
  // Tells processAudioFile() that the key was released before recording began, which lets a very
  // short file end without an error. A stop that comes after the start leaves this false.
  tapped_ = true;
  auto stop = stopDictation();
  co_await stop;
}

// On the batch road the await lasts until the text is transcribed and delivered. On the streaming
// road it lasts until the connection is closed, and delivery runs from the completion callback.
// During a start it returns at once, with the stop noted for later.
QCoro::Task<> DictationProvider::stopDictation() {
  if (isStarting_) {
    logger().info(QStringLiteral("Stop requested while the capture starts"));
    // A discard outranks a stop. Discard then stop keeps the discard, because this line replaces
    // nothing but an empty wish; stop then discard ends as a discard too, because
    // discardShortcut() overwrites.
    if (afterStart_ == AfterStart::nothing) afterStart_ = AfterStart::stop;
    co_return;
  }
  if (!isListening_) {
    logger().info(QStringLiteral("No dictation to stop"));
    co_return;
  }
  auto stop = stopCurrentCapture();
  co_await stop;
}

QCoro::Task<> DictationProvider::discardShortcut() {
  if (isStarting_) {
    logger().info(QStringLiteral("Shortcut with the dictation key while the capture starts"));
    afterStart_ = AfterStart::discard;
    co_return;
  }
  // Only a press that is still capturing is dropped; a finished dictation stays.
  if (!isListening_) co_return;
  QPointer<DictationProvider> self(this);
  logger().info(QStringLiteral("The dictation key was part of a shortcut - the recording is dropped"));
  autoPaste_ = false;
  auto cancel = cancelDictation();
  co_await cancel;
  if (!self) co_return;
  // cancelDictation() catches its own errors and then leaves the mode flag as it was, so the flag
  // is cleared here whatever the outcome.
  isDictationModeActive_ = false;
  notifyNativeMicrophoneState(false);
  // cancelDictation() hides the panel but does not reset its recording and processing states or
  // the tray, so that is done here.
  auto closing = closePanelAndTray();
  co_await closing;
  if (self) notify();
}

// Resets the panel's states, hides it and then resets the tray, one after the other. The steps log
// their own runner or tray failures, so a refused one does not hold up the next.
QCoro::Task<> DictationProvider::closePanelAndTray() {
  QPointer<DictationProvider> self(this);
  auto panel = endHUDStates();
  co_await panel;
  if (!self) co_return;
  auto hide = hideHUD();
  co_await hide;
  if (!self) co_return;
  auto tray = setTrayDictationMode(false);
  co_await tray;
}

QCoro::Task<> DictationProvider::deactivateDictationMode() {
  QPointer<DictationProvider> self(this);
  logger().info(QStringLiteral("Deactivating dictation mode"));
  notifyNativeMicrophoneState(false);
  // During processing isListening_ is already false, so this branch is skipped and the running
  // transcription is not waited for. Its text is still saved and copied when it arrives.
  if (isListening_ || isStarting_) {
    auto stop = stopDictation();
    co_await stop;
    if (!self) co_return;
  }
  auto hide = hideHUD();
  co_await hide;
  if (!self) co_return;
  isDictationModeActive_ = false;
  // completeDictation() reads this flag just before pasting. Clearing it here keeps a transcript
  // that arrives after the deactivation from being typed anywhere.
  autoPaste_ = false;
  transcript_.clear();
  recordingSeconds_ = 0;
  auto tray = setTrayDictationMode(false);
  co_await tray;
  if (self) notify();
}

QCoro::Task<> DictationProvider::handleHUDClose() {
  // Closing the panel during a capture counts as a stop, not as a cancel: what was said is still
  // transcribed. The end of that dictation hides the panel and resets the tray, hence the early
  // return.
  if (isListening_ || isStarting_) {
    auto stop = stopDictation();
    co_await stop;
    co_return;
  }
  QPointer<DictationProvider> self(this);
  auto deactivate = deactivateDictationMode();
  co_await deactivate;
  if (!self) co_return;
  auto tray = setTrayDictationMode(false);
  co_await tray;
}

QCoro::Task<> DictationProvider::cancelDictation() {
  // Applies to an open capture. Once a stop has moved the dictation into processing, isListening_
  // is false and the call is refused.
  if (!isListening_) {
    logger().warning(QStringLiteral("Not currently listening"));
    co_return;
  }
  QPointer<DictationProvider> self(this);
  try {
    stopRecordingTimer();
    if (isStreaming_) {
      // Nothing of a cancelled dictation is completed.
      ++streamGeneration_;
      auto discard = streaming_->cancelTranscription();
      co_await discard;
      if (!self) co_return;
      if (nativeAudio_) {
        auto stop = nativeAudio_->stopCapture();
        co_await stop;
      }
    } else {
      auto cancel = recorder_->cancel();
      co_await cancel;
    }
    if (!self) co_return;
    clearCapture();
    // When the capture belongs to dictation mode, the panel goes and the runner is told. A capture
    // without that mode has its state cleared and nothing more.
    if (isDictationModeActive_) {
      auto hide = hideHUD();
      co_await hide;
      if (!self) co_return;
      isDictationModeActive_ = false;
      notifyNativeMicrophoneState(false);
    }
    notify();
  } catch (...) {
    logger().severe(QStringLiteral("Cancel failed: ") + failureText());
    if (self) setError(QStringLiteral("Failed to cancel dictation"));
  }
}

QCoro::Task<> DictationProvider::pauseDictation() {
  if (!isListening_ || isPaused_) {
    logger().warning(QStringLiteral("Not listening or already paused"));
    co_return;
  }
  // Set before the recorder answers, so a second pause arriving during the await is turned away by
  // the check above.
  isPaused_ = true;
  stopRecordingTimer();
  // The pause already begins while this argument is evaluated. If it fails, the exception is kept
  // in the task and comes out at the await inside recorderStep(), which reports it.
  auto step = recorderStep(isStreaming_ && nativeAudio_ ? nativeAudio_->pauseCapture() : recorder_->pause(),
                           QStringLiteral("Failed to pause dictation"));
  co_await step;
}

QCoro::Task<> DictationProvider::resumeDictation() {
  if (!isListening_ || !isPaused_) {
    logger().warning(QStringLiteral("Not currently paused"));
    co_return;
  }
  isPaused_ = false;
  // The seconds are not reset, so the count goes on: paused at 7, the next tick makes it 8.
  startRecordingTimer();
  auto step = recorderStep(isStreaming_ && nativeAudio_ ? nativeAudio_->resumeCapture() : recorder_->resume(),
                           QStringLiteral("Failed to resume dictation"));
  co_await step;
}

// Both arguments are taken by value because a coroutine outlives the caller's full expression; a
// reference to the temporary message could dangle after the first suspension.
QCoro::Task<> DictationProvider::recorderStep(QCoro::Task<> step, QString failure) {
  QPointer<DictationProvider> self(this);
  try {
    co_await std::move(step);
    if (self) notify();
  } catch (...) {
    if (self) setError(failure);
  }
}

void DictationProvider::startRecordingTimer() {
  // The callback holds a bare this, which is valid because dispose(), run by the destructor,
  // cancels the timer. The value counts ticks, so paused time is not included.
  recordingTimer_ = Clock::current().repeating(1s, [this] {
    ++recordingSeconds_;
    notify();
  });
}

void DictationProvider::stopRecordingTimer() { recordingTimer_.cancel(); }

QCoro::Task<> DictationProvider::preloadHUD() {
  if (isHUDPreloaded_ || !windowControl_) co_return;
  QPointer<DictationProvider> self(this);
  logger().info(QStringLiteral("Preloading dictation HUD"));
  auto call = windowControl_->preloadDictationHUD();
  const NativeAck ack = co_await call;
  if (!self) co_return;
  if (!ack.isSuccess()) {
    logger().info(QStringLiteral("Dictation HUD preload failed (non-critical): ") + ack.failureText());
    co_return;
  }
  // Set on success alone, so a failed preload can be tried again by the next call.
  isHUDPreloaded_ = true;
  logger().info(QStringLiteral("Dictation HUD preloaded"));
}

// --- permissions and settings shortcuts ---

QCoro::Task<bool> DictationProvider::checkMicrophonePermission() {
  // Without a permissions service the answer is no, as it is after an exception below. The caller
  // then goes on to ask for the permission.
  if (!services_.permissions) co_return false;
  try {
    auto check = services_.permissions->checkPermissions();
    const QVariantMap permissions = co_await check;
    // A missing "microphone" entry yields an invalid QVariant, which converts to false.
    co_return permissions.value(QStringLiteral("microphone")).toBool();
  } catch (...) {
    logger().warning(QStringLiteral("Microphone check failed: ") + failureText());
    co_return false;
  }
}

// Gives false for a refusal, for an error and for a missing service. The first two also show the
// user a message.
QCoro::Task<bool> DictationProvider::requestMicrophonePermission() {
  if (!services_.permissions) co_return false;
  QPointer<DictationProvider> self(this);
  try {
    auto request = services_.permissions->requestMicrophonePermission();
    const bool granted = co_await request;
    logger().info(QStringLiteral("Microphone permission request: %1").arg(granted ? "granted" : "refused"));
    if (!granted && self) {
      setError(QStringLiteral("Microphone permission required. Please enable in System Preferences → Privacy & "
                              "Security → Microphone"));
    }
    co_return granted;
  } catch (...) {
    if (self) setError(QStringLiteral("Failed to request microphone permission: ") + failureText());
    co_return false;
  }
}

QCoro::Task<> DictationProvider::showDictationHistory() {
  QPointer<DictationProvider> self(this);
  try {
    if (services_.showMainWindow) services_.showMainWindow();
    // Gives the main window half a second to come up before the route is opened in it. The
    // provider may be gone by then, hence the check that follows.
    auto wait = Clock::current().sleep(500ms);
    co_await wait;
    if (!self) co_return;
    if (!services_.showSettingsRoute) {
      logger().warning(QStringLiteral("No context available for navigation"));
      co_return;
    }
    services_.showSettingsRoute(QStringLiteral("/dictation-history"));
  } catch (...) {
    logger().warning(QStringLiteral("Failed to open the dictation history: ") + failureText());
  }
}

QCoro::Task<> DictationProvider::showCustomVocabularySettings() {
  try {
    if (!services_.showSettingsRoute) {
      logger().warning(QStringLiteral("No context available for navigation"));
      co_return;
    }
    services_.showSettingsRoute(QStringLiteral("/custom-vocabulary"));
  } catch (...) {
    logger().warning(QStringLiteral("Failed to open the custom vocabulary: ") + failureText());
  }
}

void DictationProvider::dispose() {
  if (disposed_) return;
  recordingTimer_.cancel();
  // Tested first because isListening_ is also true during a streaming capture, and there the
  // native capture has to be released rather than the recorder.
  if (isStreaming_) {
    if (nativeAudio_) nativeAudio_->dispose();
    auto discard = streaming_->cancelTranscription();  // finishes at once
  } else if (isListening_) {
    auto cancel = recorder_->cancel();  // not awaited; the file goes with it
  }
  // From here on the panel, paste, window and microphone state calls return without reaching the
  // runner, including those made by coroutines that are still finishing.
  disposed_ = true;
}

// --- the batch road ---

bool DictationProvider::isUserAuthenticated() const {
  // A missing client, a missing token and an empty token all count as signed out.
  return services_.rest && services_.rest->token() && !services_.rest->token()->isEmpty();
}

bool DictationProvider::hasReachedUnauthenticatedLimit() const {
  // The count is compared before it is raised: with a limit of 3, counts 0, 1 and 2 pass and the
  // fourth dictation is refused. Signing in lifts the limit at once, whatever the count.
  return !isUserAuthenticated() && unauthenticatedDictationCount_ >= kUnauthenticatedLimit;
}

QCoro::Task<> DictationProvider::startListening() {
  if (isListening_ || isProcessing_) {
    logger().warning(QStringLiteral("Already listening or processing"));
    co_return;
  }
  QPointer<DictationProvider> self(this);
  QElapsedTimer total;
  total.start();
  // The id belongs to the previous dictation. It stays empty until saveDictation() receives a new
  // one.
  lastDictationId_.reset();

  QElapsedTimer check;
  check.start();
  auto checking = ensureMicrophone();
  const bool granted = co_await checking;
  // A refusal has been reported by ensureMicrophone(). No flag was set, so startReportingFailure()
  // finds nothing to end.
  if (!self || !granted) co_return;
  logger().fine(QStringLiteral("[BATCH] Permission check took ") + ms(check));
  try {
    QString directory = services_.temporaryDirectory;
    QString why;
    if (directory.isEmpty()) directory = PrivateTempFolder::path(&why);
    if (directory.isEmpty()) throw AppException(QStringLiteral("No temporary directory: ") + why);
    // The time in milliseconds sets the names of successive recordings apart, so a new one does
    // not overwrite a file that is still being processed or waiting to be deleted.
    recordingPath_ = QDir(directory).filePath(
        QStringLiteral("dictation_recording_%1.wav").arg(Clock::current().now().toMSecsSinceEpoch()));
    auto start = recorder_->start(*recordingPath_);
    co_await start;
    if (!self) co_return;
    // Set after the recorder has opened, not before: until then a stop is held back by isStarting_
    // and carried out once the capture can really be ended.
    isListening_ = true;
    recordingSeconds_ = 0;
    auto sound = SoundService::playStartSound(*services_.tray);  // not awaited
    auto hud = updateHUDRecordingState(true);     // not awaited
    // Drops what was gathered for an earlier dictation, so its window context or language cannot
    // end up in this request.
    prefetched_ = {};
    // Runs from the event loop, so the lookups do not delay the start and use the time in which
    // the user is speaking. With this as context object, the call is dropped if the provider is
    // deleted first.
    QTimer::singleShot(0, this, [this] { auto prefetch = prefetchSettingsAndContext(); });
    startRecordingTimer();
    notify();
    logger().info(QStringLiteral("[BATCH] Listening after ") + ms(total));
  } catch (...) {
    if (!self) co_return;
    logger().severe(QStringLiteral("Failed to start recording: ") + failureText());
    isListening_ = false;
    setError(QStringLiteral("Failed to start recording: ") + failureText());
  }
}

// Asks the user only when the check says no. False can also mean that the provider was deleted
// meanwhile, so callers check their own pointer before touching members.
QCoro::Task<bool> DictationProvider::ensureMicrophone() {
  QPointer<DictationProvider> self(this);
  auto checking = checkMicrophonePermission();
  bool granted = co_await checking;
  if (!self) co_return false;
  if (granted) co_return true;
  auto requesting = requestMicrophonePermission();
  granted = co_await requesting;
  if (!self) co_return false;
  if (!granted) setError(QStringLiteral("Microphone permission is required for dictation"));
  co_return granted;
}

QCoro::Task<> DictationProvider::prefetchSettingsAndContext() {
  QPointer<DictationProvider> self(this);
  // Marks the vocabulary as looked up. An empty optional alone could mean either "not fetched yet"
  // or "the team has none"; with this flag processAudioFile() takes it as none and does not look
  // again.
  prefetched_.settings = true;
  try {
    prefetched_.customVocabulary = getCustomVocabulary();
    if (prefetched_.customVocabulary && !prefetched_.customVocabulary->trimmed().isEmpty()) {
      const QStringList lines = prefetched_.customVocabulary->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      const auto nonBlank = std::count_if(lines.begin(), lines.end(), [](const QString& l) { return !l.trimmed().isEmpty(); });
      logger().fine(QStringLiteral("[BATCH] Custom vocabulary: %1 lines").arg(nonBlank));
    }
  } catch (...) {
    logger().warning(QStringLiteral("Prefetch of the vocabulary failed: ") + failureText());
  }
  // Looked up shortly after the start, so the context describes the window that had the focus when
  // the user began to speak.
  auto window = getWindowContext();
  std::optional<QVariantMap> context = co_await window;
  if (!self) co_return;
  prefetched_.windowContext = std::move(context);
  if (services_.settings) {
    // The lambda captures this copy rather than the provider, so the fetch does not depend on the
    // provider staying alive. The settings object itself must outlast it.
    DictationSettings* settings = services_.settings;
    auto language = OutputLanguageUtils::getOutputLanguageWithFallback(
        [settings] { return settings->fetchOutputLanguage(); }, services_.preferences);
    const QString code = co_await language;
    if (!self) co_return;
    prefetched_.outputLanguage = code;
  }
}

std::optional<QString> DictationProvider::getCustomVocabulary() const {
  if (!services_.teams || !services_.teams->selectedTeam()) return std::nullopt;
  // A missing key gives an undefined value, which is not a string and so ends as nullopt. An empty
  // string in the options is returned as an empty string.
  const QJsonValue value = services_.teams->selectedTeam()->fileOptions.value(QStringLiteral("customVocabulary"));
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

QCoro::Task<std::optional<QVariantMap>> DictationProvider::getWindowContext() {
  if (!windowFocus_ || disposed_) co_return std::nullopt;
  auto focused = windowFocus_->getFocusedWindow();
  co_return co_await focused;
}

QCoro::Task<> DictationProvider::stopListening() {
  if (!isListening_ || isProcessing_) {
    logger().warning(QStringLiteral("Not currently listening or already processing"));
    co_return;
  }
  QPointer<DictationProvider> self(this);
  // The flags change before the first await, so a second stop arriving while the recorder closes
  // its file is refused and the recording is processed once.
  isListening_ = false;
  isPaused_ = false;
  isProcessing_ = true;
  notify();
  auto sound = SoundService::playStopSound(*services_.tray);  // not awaited
  stopRecordingTimer();
  std::optional<QString> path;
  try {
    auto stop = recorder_->stop();
    path = co_await stop;
  } catch (...) {
    if (!self) co_return;
    logger().severe(QStringLiteral("Failed to stop recording: ") + failureText());
    // startListening() refuses while this is set, so a failed stop has to clear it or no further
    // dictation could begin.
    isProcessing_ = false;
    setError(QStringLiteral("Failed to stop recording: ") + failureText());
    co_return;
  }
  if (!self) co_return;
  if (!path || path->isEmpty()) {
    isProcessing_ = false;
    setError(QStringLiteral("Failed to get recording path"));
    co_return;
  }
  auto processing = processAudioFile(*path);
  co_await processing;
}

// Takes the finished recording to the delivered text. The limit, a tap and an empty file are
// sorted out before a request is built, and success leaves through completeAndFinish().
QCoro::Task<> DictationProvider::processAudioFile(QString path) {
  QPointer<DictationProvider> self(this);
  QElapsedTimer timer;
  timer.start();
  // C++ does not allow co_await inside a catch block. The handlers just note the message here, and
  // the cleanup that has to wait runs after them.
  std::optional<QString> failure;
  try {
    isProcessing_ = true;
    auto hud = updateHUDProcessingState(true);  // not awaited
    notify();
    QString text;
    if (hasReachedUnauthenticatedLimit()) {
      // A refusal is not a transcript: it must not be typed into the user's document.
      logger().info(QStringLiteral("Unauthenticated dictation limit reached"));
      // The text stays empty, so completeAndFinish() below saves and copies nothing but still
      // closes the panel and deletes the file.
      setError(QString::fromLatin1(kLoginRequiredText));
    } else {
      if (!isUserAuthenticated()) {
        ++unauthenticatedDictationCount_;
        logger().info(QStringLiteral("Unauthenticated dictation %1/%2").arg(unauthenticatedDictationCount_).arg(kUnauthenticatedLimit));
      }
      QFile file(path);
      QByteArray audio;
      // A file that cannot be opened leaves the audio empty and is treated like a recording
      // without sound.
      if (file.open(QIODevice::ReadOnly)) audio = file.readAll();
      // A tap of the key records next to nothing: no request, no complaint.
      if (tapped_ && audio.size() < kWavHeaderBytes + kTapBytes) {
        logger().info(QStringLiteral("A tap of the dictation key - nothing to transcribe"));
        // The empty text skips saving and pasting, while the path still gets the file deleted and
        // the panel closed.
        auto finishing = completeAndFinish(QString(), path);
        co_await finishing;
        co_return;
      }
      // A WAV header alone holds no sound either.
      if (audio.size() <= kWavHeaderBytes) {
        // Nothing to retry: the file goes, and the panel with the dictation.
        QFile::remove(path);
        throw EmptyAudio();
      }
      if (!services_.dictation) throw std::runtime_error("no dictation service");
      DictationService::AudioRequest request;
      request.audio = std::move(audio);
      request.customVocabulary = prefetched_.settings ? prefetched_.customVocabulary : getCustomVocabulary();
      // After a very short recording the prefetch may not have answered yet; then the window is
      // looked up now.
      if (prefetched_.windowContext) {
        request.windowContext = prefetched_.windowContext;
      } else {
        auto window = getWindowContext();
        request.windowContext = co_await window;
        if (!self) co_return;
      }
      request.outputLanguage = prefetched_.outputLanguage;
      request.preferences = services_.preferences;
      request.mode = services_.tray->dictationMode();
      // Cleared once its values are in the request, so the next dictation gathers its own.
      prefetched_ = {};
      logger().fine(QStringLiteral("[BATCH] Request ready after ") + ms(timer));
      auto processing = services_.dictation->processAudioDictation(std::move(request));
      text = co_await processing;
      if (!self) co_return;
      logger().fine(QStringLiteral("[BATCH] Transcript after ") + ms(timer));
    }
    // Passing the path does two things: it marks the batch road for completeAndFinish() and names
    // the file to delete at the end.
    auto finishing = completeAndFinish(text, path);
    co_await finishing;
    logger().fine(QStringLiteral("[BATCH] Done after ") + ms(timer));
  } catch (const EmptyAudio&) {
    failure = QStringLiteral("Audio file is empty - microphone permission may be denied");
  } catch (...) {
    failure = QStringLiteral("Failed to process recording: ") + failureText();
  }
  // Reached after either handler. The recording of a failed request is not deleted here; an empty
  // one was removed before the throw.
  if (failure && self) {
    logger().severe(*failure);
    setError(*failure);
    isProcessing_ = false;
    auto panel = endHUDStates();
    co_await panel;
    if (!self) co_return;
    auto hide = hideHUD();
    co_await hide;
    auto wait = Clock::current().sleep(200ms);
    co_await wait;
    if (!self) co_return;
    // Clears the mode, the paste wish and the tray. isListening_ is false by now, so it does not
    // try to stop a capture again.
    auto deactivate = deactivateDictationMode();
    co_await deactivate;
    if (self) notify();
  }
}

// Delivers a non-empty text: save, remember, copy, then paste. The order matters because saving
// may return a processed version, and that is the one to be copied.
QCoro::Task<> DictationProvider::completeDictation(QString text, bool streamingRoad) {
  QPointer<DictationProvider> self(this);
  auto saving = saveDictation(text);
  const std::optional<QString> saved = co_await saving;
  if (!self) co_return;
  // What saveDictation() returns is either the service's version or the text itself, so a failed
  // save still leaves something to copy and to paste again.
  lastDictation_ = saved.value_or(text);
  logger().info(QStringLiteral("Dictation saved as last dictation"));
  auto menu = services_.tray->refreshContextMenu();  // not awaited
  // The streaming road shows its listeners the service's text (a sheet's editor).
  if (streamingRoad) {
    transcript_ = lastDictation_;
    notify();
  }
  auto copying = copyToClipboard(lastDictation_);
  // triggerGlobalPaste() carries no text of its own, so the clipboard has to hold the new one
  // before the paste goes out.
  co_await copying;
  if (!self) co_return;
  // A deactivation during the processing clears it: then nothing is pasted.
  if (autoPaste_) {
    auto hide = hideHUD();
    co_await hide;
    // Leaves 200 ms between hiding the panel and the paste, so the panel is out of the way when
    // the paste arrives.
    auto wait = Clock::current().sleep(200ms);
    co_await wait;
    if (!self) co_return;
    auto paste = triggerGlobalPaste();
    co_await paste;
  }
}

// The common end of both roads. Processing, streaming and mode flags fall before the first await;
// a path is given for a batch recording and is absent for streaming.
QCoro::Task<> DictationProvider::finishProcessing(std::optional<QString> path) {
  QPointer<DictationProvider> self(this);
  isProcessing_ = false;
  isStreaming_ = false;
  isDictationModeActive_ = false;
  notifyNativeMicrophoneState(false);
  auto panel = endHUDStates();
  co_await panel;
  if (!self) co_return;
  // Comes before transcript_ is cleared, so listeners can still read the finished text when they
  // are told that processing has ended.
  notify();
  auto hide = hideHUD();
  co_await hide;
  if (!self) co_return;
  transcript_.clear();
  recordingSeconds_ = 0;
  autoPaste_ = false;
  auto tray = setTrayDictationMode(false);
  co_await tray;
  if (!path) co_return;
  // The lambda owns a copy of the path and is bound to no object, so the file is deleted even if
  // the provider is gone before the event loop gets to it.
  QTimer::singleShot(0, [path = *path] {
    if (QFile::exists(path) && !QFile::remove(path)) logger().warning(QStringLiteral("Failed to delete recording ") + path);
  });
}

// Gives nullopt for an empty text and nothing else. Without a client, after a network error or on
// an unexpected answer it returns the text it was given, so a dictation is not lost because saving
// failed.
QCoro::Task<std::optional<QString>> DictationProvider::saveDictation(QString text) {
  if (text.isEmpty()) {
    logger().info(QStringLiteral("Skipping save - empty dictation text"));
    co_return std::nullopt;
  }
  if (!services_.rest) co_return text;
  QPointer<DictationProvider> self(this);
  try {
    QElapsedTimer timer;
    timer.start();
    auto posting = services_.rest->post(QStringLiteral("/dictations"), QJsonObject{{"text", text}, {"title", ""}});
    const ApiResponse response = co_await posting;
    logger().fine(QStringLiteral("[BATCH] Save answered %1 after ").arg(response.statusCode) + ms(timer));
    if (!self) co_return text;
    // Only 201 Created counts as saved; another status, even 200, keeps the original text and
    // leaves lastDictationId_ empty or as it was.
    if (response.statusCode != 201) {
      logger().warning(QStringLiteral("Failed to save dictation with status: %1").arg(response.statusCode));
      co_return text;
    }
    if (!response.data.isObject() || !response.data.toObject().contains(QStringLiteral("data"))) {
      logger().info(QStringLiteral("No response data, using original text"));
      co_return text;
    }
    // toObject() on a value that is not an object gives an empty one, so a malformed answer leads
    // to undefined fields below rather than to an exception.
    const QJsonObject data = response.data.toObject().value(QStringLiteral("data")).toObject();
    const QJsonValue id = data.value(QStringLiteral("id"));
    const QJsonValue processed = data.value(QStringLiteral("text"));
    lastDictationId_ = id.isString() ? std::optional<QString>(id.toString()) : std::nullopt;
    // Has its own try so that a failing history update costs the history entry alone; the
    // processed text is still returned.
    try {
      if (!id.isString()) throw std::runtime_error("the saved dictation has no text id");
      if (services_.settings) services_.settings->addDictationToHistory(id.toString(), processed.isString() ? processed.toString() : text);
    } catch (...) {
      logger().warning(QStringLiteral("Failed to update dictation history: ") + failureText());
    }
    // An empty processed text is passed over in favour of the original, so the user does not end
    // up with a blank clipboard.
    if (processed.isString() && !processed.toString().isEmpty()) {
      logger().info(QStringLiteral("Using LLM processed text instead of raw input"));
      co_return processed.toString();
    }
    logger().info(QStringLiteral("No processed text in response, using original"));
    co_return text;
  } catch (...) {
    logger().warning(QStringLiteral("Failed to save dictation: ") + failureText());
    co_return text;
  }
}

// Uses the injected clipboard function when there is one. Errors are logged and swallowed, so the
// dictation still reaches its cleanup.
QCoro::Task<> DictationProvider::copyToClipboard(QString text) {
  try {
    auto copying = services_.copyToClipboard ? services_.copyToClipboard(text) : ClipboardUtils::copyToClipboard(text);
    co_await copying;
  } catch (...) {
    logger().warning(QStringLiteral("Failed to copy to clipboard: ") + failureText());
  }
}

QCoro::Task<> DictationProvider::updateDictationInHistory(QString id, QString text) {
  // Unlike the steps of a dictation, this lets exceptions through, so the caller learns that an
  // edit was not stored.
  if (!services_.settings) throw AppException(QStringLiteral("no dictation history"));
  auto updating = services_.settings->updateDictationInHistory(std::move(id), std::move(text));
  co_await updating;
}

QCoro::Task<> DictationProvider::pasteLastDictation() {
  if (lastDictation_.isEmpty()) co_return;
  QPointer<DictationProvider> self(this);
  // The text is posted again like a new dictation, so the answer may bring a newly processed
  // version and a new id.
  auto saving = saveDictation(lastDictation_);
  const std::optional<QString> saved = co_await saving;
  if (!self) co_return;
  if (saved) lastDictation_ = *saved;
  auto menu = services_.tray->refreshContextMenu();  // not awaited
  auto copying = copyToClipboard(lastDictation_);
  co_await copying;
  logger().info(QStringLiteral("Last dictation copied to clipboard"));
  // Leaves 100 ms between filling the clipboard and the paste that reads it.
  auto wait = Clock::current().sleep(100ms);
  co_await wait;
  if (!self) co_return;
  auto paste = triggerGlobalPaste();
  co_await paste;
}

// --- the streaming road ---

QCoro::Task<> DictationProvider::startStreamingListening() {
  if (isListening_ || isProcessing_ || isStreaming_) {
    logger().warning(QStringLiteral("Already listening, processing, or streaming"));
    co_return;
  }
  QPointer<DictationProvider> self(this);
  lastDictationId_.reset();
  auto checking = ensureMicrophone();
  const bool granted = co_await checking;
  if (!self || !granted) co_return;
  try {
    // Thrown inside the try so that a missing runner takes the same way as a failed capture: flags
    // cleared, message shown.
    if (!nativeAudio_ || disposed_) throw AppException(QStringLiteral("no runner to capture the microphone"));
    auto starting = nativeAudio_->startCapture();
    std::shared_ptr<DictationAudioStream> audio = co_await starting;
    if (!self) co_return;
    // Held from the first chunk on, while the socket is still to be opened.
    streaming_->startAudioBuffering(std::move(audio));
    isListening_ = true;
    isStreaming_ = true;
    recordingSeconds_ = 0;
    streamingTranscript_.clear();
    auto sound = SoundService::playStartSound(*services_.tray);  // not awaited
    auto hud = updateHUDRecordingState(true);     // not awaited
    startRecordingTimer();
    // The raised number identifies this capture. If it becomes 5 here and a cancel makes it 6, the
    // setup still holding 5 knows that its dictation is over.
    auto setup = setupStreamingTranscriptionWithBuffer(++streamGeneration_);  // not awaited: runs until the transcription ends
    notify();
  } catch (...) {
    if (!self) co_return;
    logger().severe(QStringLiteral("Failed to start streaming recording: ") + failureText());
    isListening_ = false;
    isStreaming_ = false;
    setError(QStringLiteral("Failed to start streaming recording: ") + failureText());
  }
}

// Gathers vocabulary, window and language while the sound is already being buffered, then opens
// the transcription and stays suspended until it ends. A failed vocabulary lookup is logged and
// the dictation goes on without one.
QCoro::Task<> DictationProvider::setupStreamingTranscriptionWithBuffer(quint64 generation) {
  QPointer<DictationProvider> self(this);
  std::optional<QString> vocabulary;
  try {
    vocabulary = getCustomVocabulary();
    if (vocabulary) {
      const QStringList lines = vocabulary->split(QLatin1Char('\n'));
      const auto nonBlank = std::count_if(lines.begin(), lines.end(), [](const QString& l) { return !l.trimmed().isEmpty(); });
      logger().fine(QStringLiteral("[STREAMING] Custom vocabulary: %1 lines").arg(nonBlank));
    }
  } catch (...) {
    logger().warning(QStringLiteral("Failed to get custom vocabulary: ") + failureText());
  }
  auto window = getWindowContext();
  const std::optional<QVariantMap> context = co_await window;
  if (!self) co_return;
  if (context) {
    logger().fine(QStringLiteral("[STREAMING] Focused window: %1 - %2")
                      .arg(context->value(QStringLiteral("appName")).toString(),
                           context->value(QStringLiteral("windowTitle")).toString()));
  }
  try {
    // The settings holder's language, as on the batch road.
    DictationSettings* settings = services_.settings;
    // Stays an empty function when there are no settings, which leaves the language to the
    // fallback and the preferences.
    OutputLanguageUtils::SettingsFetch fetch;
    if (settings) fetch = [settings] { return settings->fetchOutputLanguage(); };
    auto fallback = OutputLanguageUtils::getOutputLanguageWithFallback(std::move(fetch), services_.preferences);
    const QString language = co_await fallback;
    if (!self) co_return;
    // A cancel, a failure or a newer start changes the number, but an ordinary stop does not.
    // Words spoken before a quick stop therefore still get their transcription.
    if (generation != streamGeneration_) {
      logger().info(QStringLiteral("The dictation ended while its transcription was being set up"));
      co_return;
    }
    const QString languageName = OutputLanguageUtils::getLanguageName(language);
    const QString mode = services_.tray->dictationMode();
    StreamingTranscriptionCallbacks callbacks;
    // The callbacks hold the QPointer by value, so one that fires after the provider was deleted
    // does nothing.
    callbacks.onPartialTranscript = [self](const QString& text) {
      if (self) self->handlePartialTranscript(text);
    };
    callbacks.onComplete = [self](const QString& text) {
      // The coroutine takes the text by value and so keeps its own copy after the callback's
      // reference has ended. The missing path marks the streaming road.
      if (self) auto completing = self->completeAndFinish(text, std::nullopt);  // runs by itself
    };
    callbacks.onError = [self](const QString& message) {
      if (self) auto failing = self->handleStreamingError(message);  // runs by itself
    };
    logger().info(QStringLiteral("Starting buffered streaming transcription..."));
    auto transcribing = streaming_->processStreamingAudioDictation(std::move(callbacks), vocabulary, language, mode,
                                                                   languageName, context);
    co_await transcribing;
  } catch (...) {
    if (!self) co_return;
    logger().severe(QStringLiteral("Failed to start buffered streaming transcription: ") + failureText());
    isStreaming_ = false;
    setError(QStringLiteral("Failed to start buffered streaming transcription: ") + failureText());
  }
}

void DictationProvider::handlePartialTranscript(const QString& text) {
  // Replaces the former text instead of appending, since a partial transcript holds everything
  // recognised so far.
  streamingTranscript_ = text;
  if (windowControl_ && !disposed_) {
    auto call = windowControl_->updateDictationTranscriptionText(text);  // not awaited
  }
  // Thins out the log: lengths 0 to 9, 50 to 59, 100 to 109 and so on are written. At 57
  // characters the remainder is 7 and the line appears; at 73 it is 23 and it does not.
  if (text.size() % 50 < 10) {
    logger().fine(QStringLiteral("[STREAMING] Transcript %1 characters: ...%2").arg(text.size()).arg(text.right(30)));
  }
}

QCoro::Task<> DictationProvider::stopStreamingListening() {
  if (!isListening_ && !isStreaming_) {
    logger().warning(QStringLiteral("Not currently streaming"));
    co_return;
  }
  QPointer<DictationProvider> self(this);
  try {
    stopRecordingTimer();
    auto sound = SoundService::playStopSound(*services_.tray);  // not awaited
    isListening_ = false;
    isStreaming_ = false;
    isPaused_ = false;
    // Also serves as a signal during the waits below: handleStreamingFailure() clears it through
    // clearCapture(), and this method then stops instead of closing a connection that is already
    // cancelled.
    isProcessing_ = true;
    auto recording = updateHUDRecordingState(false);
    co_await recording;
    if (!self) co_return;
    auto processing = updateHUDProcessingState(true);
    co_await processing;
    if (!self) co_return;
    notify();
    // The microphone goes on for the last words.
    auto tail = Clock::current().sleep(kStreamingTail);
    co_await tail;
    // A failure during the tail has ended the dictation already.
    if (!self || !isProcessing_) co_return;
    // The microphone is stopped before the connection is finished, so that no sound arrives after
    // the last of it has been sent.
    if (nativeAudio_) {
      auto stop = nativeAudio_->stopCapture();
      co_await stop;
      if (!self || !isProcessing_) co_return;
    }
    // What is still held goes out at once, and the proxy gets its moment to
    // answer it before the socket closes; then the completion follows.
    auto finishing = streaming_->finishAndClose();
    // Does not deliver the text itself. The onComplete callback runs completeAndFinish(), which
    // also clears isProcessing_.
    co_await finishing;
  } catch (...) {
    if (!self) co_return;
    logger().severe(QStringLiteral("Failed to stop streaming: ") + failureText());
    isListening_ = false;
    isStreaming_ = false;
    isProcessing_ = false;
    setError(QStringLiteral("Failed to stop streaming: ") + failureText());
  }
}

// Where both roads meet. Cleanup follows for an empty text as well, since the panel, the tray and
// a possible recording have to be dealt with either way.
QCoro::Task<> DictationProvider::completeAndFinish(QString text, std::optional<QString> path) {
  QPointer<DictationProvider> self(this);
  transcript_ = text;
  if (!text.isEmpty()) {
    // The absence of a path tells completeDictation() that this is the streaming road. It has to
    // be read here, before the path is moved away below.
    auto completing = completeDictation(text, !path);
    co_await completing;
    if (!self) co_return;
  } else {
    logger().info(QStringLiteral("Empty transcript - nothing to save or copy"));
  }
  auto finishing = finishProcessing(std::move(path));
  co_await finishing;
}

QCoro::Task<> DictationProvider::handleStreamingError(QString message) {
  // The service's message goes to the log; the user sees the fixed text that
  // handleStreamingFailure() reports.
  logger().severe(QStringLiteral("Streaming transcription error: ") + message);
  auto failing = handleStreamingFailure();
  co_await failing;
}

QCoro::Task<> DictationProvider::handleStreamingFailure() {
  QPointer<DictationProvider> self(this);
  logger().severe(QStringLiteral("Streaming dictation failure: ") + QString::fromLatin1(kStreamingFailedText));
  // Makes a setup that has not yet opened its connection give up, as in cancelDictation().
  ++streamGeneration_;
  stopRecordingTimer();
  if (nativeAudio_ && nativeAudio_->stream()) {
    // Stopping the capture and closing the connection are caught separately, so an error in one
    // keeps neither the other nor the cleanup of panel and flags from running.
    try {
      auto stop = nativeAudio_->stopCapture();
      co_await stop;
    } catch (...) {
      logger().warning(QStringLiteral("Failed to stop native capture after error: ") + failureText());
    }
    if (!self) co_return;
  }
  try {
    auto closing = streaming_->cancelTranscription();
    co_await closing;
  } catch (...) {
    logger().warning(QStringLiteral("Failed to close streaming connection: ") + failureText());
  }
  if (!self) co_return;
  auto closing = closePanelAndTray();
  co_await closing;
  if (!self) co_return;
  clearCapture();
  isDictationModeActive_ = false;
  autoPaste_ = false;
  notifyNativeMicrophoneState(false);
  // Comes last because it notifies: listeners then see the error together with flags that are
  // already reset.
  setError(QString::fromLatin1(kStreamingFailedText));
}

}  // namespace app

#include "features/dictation/DictationProvider.h"

#include "engine/ChannelNames.h"
#include "features/desktop_integration/PermissionsService.h"
#include "features/desktop_integration/SystemTrayService.h"
#include "features/dictation/DictationService.h"
#include "features/dictation/MicrophoneWavRecorder.h"
#include "features/dictation/SoundService.h"
#include "features/languages/OutputLanguageUtils.h"
#include "features/recording/MacRecordingProvider.h"
#include "features/settings/SettingsProvider.h"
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

QString failureText() { return describeFailure(std::current_exception()); }

constexpr qsizetype kWavHeaderBytes = 44;

QString ms(const QElapsedTimer& t) { return QString::number(t.elapsed()) + QStringLiteral("ms"); }

}  // namespace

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
  if (services_.messenger) {
    windowControl_.emplace(*services_.messenger);
    windowFocus_.emplace(*services_.messenger);
  }
  recorder_ = services_.makeRecorder ? services_.makeRecorder() : std::make_unique<MicrophoneWavRecorder>();
  // Read once; nothing writes it.
  try {
    Preferences& prefs = services_.preferences ? *services_.preferences : Preferences::shared();
    if (const std::optional<QString> stored = prefs.getString(QString::fromLatin1(kModePreferenceKey))) {
      for (DictationMode mode : {DictationMode::automatic, DictationMode::streaming, DictationMode::batch}) {
        if (dictationModeText(mode) == *stored) dictationMode_ = mode;
      }
      logger().info(QStringLiteral("Loaded dictation mode preference: ") + dictationModeText(dictationMode_));
    }
  } catch (...) {
    logger().warning(QStringLiteral("Failed to read the dictation mode preference: ") + failureText());
  }
}

DictationProvider::~DictationProvider() { dispose(); }

void DictationProvider::setError(const QString& message) {
  logger().warning(QStringLiteral("Dictation error: ") + message);
  if (services_.reportError) services_.reportError(message);
  notify();
}

bool DictationProvider::offsetForRecording() const {
  if (services_.screenRecording && services_.screenRecording->isHUDModeActive()) return true;
  return services_.audioRecording && services_.audioRecording->isHUDModeActive();
}

// --- runner calls ---

void DictationProvider::showHUD() {
  if (!windowControl_ || disposed_) return;
  auto call = windowControl_->showDictationHUD(offsetForRecording());  // not awaited
}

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

QCoro::Task<> DictationProvider::setTrayDictationMode(bool active) {
  try {
    auto tray = SystemTrayService::setDictationMode(active);
    co_await tray;
  } catch (...) {
    logger().warning(QStringLiteral("Failed to update system tray: ") + failureText());
  }
}

// --- activation ---

QCoro::Task<> DictationProvider::activateDictationMode(bool autoPaste) {
  logger().info(QStringLiteral("Activating dictation mode (autoPaste: %1)").arg(autoPaste ? "true" : "false"));
  isDictationModeActive_ = true;
  autoPaste_ = autoPaste;
  notifyNativeMicrophoneState(true);
  showHUD();
  auto tray = setTrayDictationMode(true);  // not awaited
  notify();
  if (dictationMode_ == DictationMode::streaming) {
    // The streaming road is not part of this client yet: the batch road serves.
    logger().info(QStringLiteral("Streaming dictation not available, using batch processing"));
  }
  auto start = startReportingFailure();  // not awaited: the capture opens by itself
  co_return;
}

QCoro::Task<> DictationProvider::startReportingFailure() {
  QPointer<DictationProvider> self(this);
  try {
    auto start = startListening();
    co_await start;
  } catch (...) {
    if (self) setError(QStringLiteral("Dictation failed: ") + failureText());
  }
}

QCoro::Task<> DictationProvider::deactivateDictationMode() {
  QPointer<DictationProvider> self(this);
  logger().info(QStringLiteral("Deactivating dictation mode"));
  notifyNativeMicrophoneState(false);
  if (isListening_) {
    auto stop = stopListening();
    co_await stop;
    if (!self) co_return;
  }
  auto hide = hideHUD();
  co_await hide;
  if (!self) co_return;
  isDictationModeActive_ = false;
  autoPaste_ = false;
  transcript_.clear();
  recordingSeconds_ = 0;
  auto tray = setTrayDictationMode(false);
  co_await tray;
  if (self) notify();
}

QCoro::Task<> DictationProvider::handleHUDClose() {
  if (isListening_) {
    auto stop = stopListening();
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
  if (!isListening_) {
    logger().warning(QStringLiteral("Not currently listening"));
    co_return;
  }
  QPointer<DictationProvider> self(this);
  try {
    stopRecordingTimer();
    auto cancel = recorder_->cancel();
    co_await cancel;
    if (!self) co_return;
    isListening_ = false;
    isStreaming_ = false;
    isProcessing_ = false;
    isPaused_ = false;
    transcript_.clear();
    streamingTranscript_.clear();
    recordingSeconds_ = 0;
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
  isPaused_ = true;
  stopRecordingTimer();
  auto step = recorderStep(recorder_->pause(), QStringLiteral("Failed to pause dictation"));
  co_await step;
}

QCoro::Task<> DictationProvider::resumeDictation() {
  if (!isListening_ || !isPaused_) {
    logger().warning(QStringLiteral("Not currently paused"));
    co_return;
  }
  isPaused_ = false;
  startRecordingTimer();
  auto step = recorderStep(recorder_->resume(), QStringLiteral("Failed to resume dictation"));
  co_await step;
}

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
  isHUDPreloaded_ = true;
  logger().info(QStringLiteral("Dictation HUD preloaded"));
}

// --- permissions and settings shortcuts ---

QCoro::Task<bool> DictationProvider::checkMicrophonePermission() {
  if (!services_.permissions) co_return false;
  try {
    auto check = services_.permissions->checkPermissions();
    const QVariantMap permissions = co_await check;
    co_return permissions.value(QStringLiteral("microphone")).toBool();
  } catch (...) {
    logger().warning(QStringLiteral("Microphone check failed: ") + failureText());
    co_return false;
  }
}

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
  if (isListening_) {
    auto cancel = recorder_->cancel();  // not awaited; the file goes with it
  }
  disposed_ = true;
}

// --- the batch road ---

bool DictationProvider::isUserAuthenticated() const {
  return services_.rest && services_.rest->token() && !services_.rest->token()->isEmpty();
}

bool DictationProvider::hasReachedUnauthenticatedLimit() const {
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
  lastDictationId_.reset();

  QElapsedTimer check;
  check.start();
  auto checking = checkMicrophonePermission();
  bool granted = co_await checking;
  if (!self) co_return;
  logger().fine(QStringLiteral("[BATCH] Permission check took ") + ms(check));
  if (!granted) {
    auto requesting = requestMicrophonePermission();
    granted = co_await requesting;
    if (!self) co_return;
    if (!granted) {
      setError(QStringLiteral("Microphone permission is required for dictation"));
      co_return;
    }
  }
  try {
    QString directory = services_.temporaryDirectory;
    QString why;
    if (directory.isEmpty()) directory = PrivateTempFolder::path(&why);
    if (directory.isEmpty()) throw AppException(QStringLiteral("No temporary directory: ") + why);
    recordingPath_ = QDir(directory).filePath(
        QStringLiteral("dictation_recording_%1.wav").arg(Clock::current().now().toMSecsSinceEpoch()));
    auto start = recorder_->start(*recordingPath_);
    co_await start;
    if (!self) co_return;
    isListening_ = true;
    recordingSeconds_ = 0;
    auto sound = SoundService::playStartSound();  // not awaited
    auto hud = updateHUDRecordingState(true);     // not awaited
    prefetched_ = {};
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

QCoro::Task<> DictationProvider::prefetchSettingsAndContext() {
  QPointer<DictationProvider> self(this);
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
  auto window = getWindowContext();
  std::optional<QVariantMap> context = co_await window;
  if (!self) co_return;
  prefetched_.windowContext = std::move(context);
  if (services_.settings) {
    SettingsProvider* settings = services_.settings;
    auto language = OutputLanguageUtils::getOutputLanguageWithFallback([settings] { return settings->fetchOutputLanguage(); });
    const QString code = co_await language;
    if (!self) co_return;
    prefetched_.outputLanguage = code;
  }
}

std::optional<QString> DictationProvider::getCustomVocabulary() const {
  if (!services_.teams || !services_.teams->selectedTeam()) return std::nullopt;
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
  isListening_ = false;
  isPaused_ = false;
  isProcessing_ = true;
  notify();
  auto sound = SoundService::playStopSound();  // not awaited
  stopRecordingTimer();
  std::optional<QString> path;
  try {
    auto stop = recorder_->stop();
    path = co_await stop;
  } catch (...) {
    if (!self) co_return;
    logger().severe(QStringLiteral("Failed to stop recording: ") + failureText());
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

QCoro::Task<> DictationProvider::processAudioFile(QString path) {
  QPointer<DictationProvider> self(this);
  QElapsedTimer timer;
  timer.start();
  std::optional<QString> failure;
  try {
    isProcessing_ = true;
    auto hud = updateHUDProcessingState(true);  // not awaited
    notify();
    QString text;
    if (hasReachedUnauthenticatedLimit()) {
      // A refusal is not a transcript: it must not be typed into the user's document.
      logger().info(QStringLiteral("Unauthenticated dictation limit reached"));
      setError(QString::fromLatin1(kLoginRequiredText));
    } else {
      if (!isUserAuthenticated()) {
        ++unauthenticatedDictationCount_;
        logger().info(QStringLiteral("Unauthenticated dictation %1/%2").arg(unauthenticatedDictationCount_).arg(kUnauthenticatedLimit));
      }
      QFile file(path);
      QByteArray audio;
      if (file.open(QIODevice::ReadOnly)) audio = file.readAll();
      // A WAV header alone holds no sound either.
      if (audio.size() <= kWavHeaderBytes) {
        isProcessing_ = false;
        setError(QStringLiteral("Audio file is empty - microphone permission may be denied"));
        co_return;
      }
      if (!services_.dictation) throw std::runtime_error("no dictation service");
      DictationService::AudioRequest request;
      request.audio = std::move(audio);
      request.customVocabulary = prefetched_.settings ? prefetched_.customVocabulary : getCustomVocabulary();
      if (prefetched_.windowContext) {
        request.windowContext = prefetched_.windowContext;
      } else {
        auto window = getWindowContext();
        request.windowContext = co_await window;
        if (!self) co_return;
      }
      request.outputLanguage = prefetched_.outputLanguage;
      prefetched_ = {};
      logger().fine(QStringLiteral("[BATCH] Request ready after ") + ms(timer));
      auto processing = services_.dictation->processAudioDictation(std::move(request));
      text = co_await processing;
      if (!self) co_return;
      logger().fine(QStringLiteral("[BATCH] Transcript after ") + ms(timer));
    }
    transcript_ = text;
    if (!text.isEmpty()) {
      auto completing = completeDictation(text);
      co_await completing;
      if (!self) co_return;
    } else {
      logger().info(QStringLiteral("Empty transcript - nothing to save or copy"));
    }
    auto finishing = finishProcessing(path);
    co_await finishing;
    logger().fine(QStringLiteral("[BATCH] Done after ") + ms(timer));
  } catch (...) {
    failure = failureText();
  }
  if (failure && self) {
    logger().severe(QStringLiteral("Failed to process recording: ") + *failure);
    setError(QStringLiteral("Failed to process recording: ") + *failure);
    isProcessing_ = false;
    auto processing = updateHUDProcessingState(false);
    co_await processing;
    if (!self) co_return;
    auto recording = updateHUDRecordingState(false);
    co_await recording;
    if (!self) co_return;
    auto hide = hideHUD();
    co_await hide;
    auto wait = Clock::current().sleep(200ms);
    co_await wait;
    if (!self) co_return;
    auto deactivate = deactivateDictationMode();
    co_await deactivate;
    if (self) notify();
  }
}

QCoro::Task<> DictationProvider::completeDictation(QString text) {
  QPointer<DictationProvider> self(this);
  auto saving = saveDictation(text);
  const std::optional<QString> saved = co_await saving;
  if (!self) co_return;
  lastDictation_ = saved.value_or(text);
  logger().info(QStringLiteral("Dictation saved as last dictation"));
  auto menu = SystemTrayService::refreshContextMenu();  // not awaited
  auto copying = copyToClipboard(lastDictation_);
  co_await copying;
  if (!self) co_return;
  // A deactivation during the processing clears it: then nothing is pasted.
  if (autoPaste_) {
    auto hide = hideHUD();
    co_await hide;
    auto wait = Clock::current().sleep(200ms);
    co_await wait;
    if (!self) co_return;
    auto paste = triggerGlobalPaste();
    co_await paste;
  }
}

QCoro::Task<> DictationProvider::finishProcessing(QString path) {
  QPointer<DictationProvider> self(this);
  isProcessing_ = false;
  isDictationModeActive_ = false;
  notifyNativeMicrophoneState(false);
  auto processing = updateHUDProcessingState(false);
  co_await processing;
  if (!self) co_return;
  auto recording = updateHUDRecordingState(false);
  co_await recording;
  if (!self) co_return;
  notify();
  auto hide = hideHUD();
  co_await hide;
  if (!self) co_return;
  transcript_.clear();
  recordingSeconds_ = 0;
  autoPaste_ = false;
  auto tray = setTrayDictationMode(false);
  co_await tray;
  QTimer::singleShot(0, [path] {
    if (QFile::exists(path) && !QFile::remove(path)) logger().warning(QStringLiteral("Failed to delete recording ") + path);
  });
}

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
    if (response.statusCode != 201) {
      logger().warning(QStringLiteral("Failed to save dictation with status: %1").arg(response.statusCode));
      co_return text;
    }
    if (!response.data.isObject() || !response.data.toObject().contains(QStringLiteral("data"))) {
      logger().info(QStringLiteral("No response data, using original text"));
      co_return text;
    }
    const QJsonObject data = response.data.toObject().value(QStringLiteral("data")).toObject();
    const QJsonValue id = data.value(QStringLiteral("id"));
    const QJsonValue processed = data.value(QStringLiteral("text"));
    lastDictationId_ = id.isString() ? std::optional<QString>(id.toString()) : std::nullopt;
    try {
      if (!id.isString()) throw std::runtime_error("the saved dictation has no text id");
      if (services_.settings) services_.settings->addDictationToHistory(id.toString(), processed.isString() ? processed.toString() : text);
    } catch (...) {
      logger().warning(QStringLiteral("Failed to update dictation history: ") + failureText());
    }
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

QCoro::Task<> DictationProvider::copyToClipboard(QString text) {
  try {
    auto copying = services_.copyToClipboard ? services_.copyToClipboard(text) : ClipboardUtils::copyToClipboard(text);
    co_await copying;
  } catch (...) {
    logger().warning(QStringLiteral("Failed to copy to clipboard: ") + failureText());
  }
}

QCoro::Task<> DictationProvider::pasteLastDictation() {
  if (lastDictation_.isEmpty()) co_return;
  QPointer<DictationProvider> self(this);
  auto saving = saveDictation(lastDictation_);
  const std::optional<QString> saved = co_await saving;
  if (!self) co_return;
  if (saved) lastDictation_ = *saved;
  auto menu = SystemTrayService::refreshContextMenu();  // not awaited
  auto copying = copyToClipboard(lastDictation_);
  co_await copying;
  logger().info(QStringLiteral("Last dictation copied to clipboard"));
  auto wait = Clock::current().sleep(100ms);
  co_await wait;
  if (!self) co_return;
  auto paste = triggerGlobalPaste();
  co_await paste;
}

}  // namespace app

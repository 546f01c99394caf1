/*
 * Drives one voice recording from the microphone permission to the uploaded file. initRecorder
 * subscribes to the sound levels, startRecording hands the native recorder a path, and
 * stopRecording releases the session, keeps a local copy, uploads, then removes the temporary
 * file. Level events go through normalizeLevels and push to levelsChanged; during a pause a timer
 * repeats the last good frame instead. sessionActive_, levelsPaused_ and disposed_ are shared by
 * these paths and decide whether a frame is passed on or a lost stream is reconnected. The service
 * can be destroyed while a coroutine waits, so a QPointer is checked before members are used
 * again.
 */
#include "features/voice_recorder/AudioService.h"

#include "engine/ChannelNames.h"
#include "features/voice_recorder/MicrophoneInUseException.h"
#include "features/voice_recorder/MicrophonePermission.h"
#include "native/NativeCallError.h"
#include "services/AppException.h"
#include "services/FileUploadHelper.h"
#include "services/LocalRecordingsService.h"
#include "services/MultimediaModule.h"
#include "services/SentryService.h"
#include "services/models/ChannelAnswerReader.h"
#include "utils/Logger.h"
#include "utils/PrivateTempFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocale>
#include <QUrl>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("AudioService"));
  return instance;
}

// One player for the whole process, shared by all instances: setEffectPlayer replaces it for each
// service at once. An empty function means the speaker.
AudioService::EffectPlayer& effectPlayer() {
  static AudioService::EffectPlayer player;
  return player;
}

// The runner's refusal of a call, raised the way a caller catches it.
void requireSuccess(const QString& method, const engine::MethodResponse& response) {
  if (response.isSuccess()) return;
  // A missing method has no error code, so it gets the flag that isChannelError reads;
  // startRecording reports the two kinds with different texts.
  if (response.isNotImplemented()) {
    throw NativeCallError(QStringLiteral("No implementation found for method %1 on channel %2")
                              .arg(method, QString::fromLatin1(engine::channels::kVoiceRecorder)),
                          true);
  }
  throw NativeCallError(response.code + QStringLiteral(": ") + response.message.value_or(QStringLiteral("null")), false,
                        response.code, response.message);
}

bool isChannelError(const NativeCallError& e) { return !e.isNotImplemented(); }

void breadcrumb(QString category, QJsonObject data, QString message, QString level) {
  // The returned task is not awaited: callers go on without waiting for the breadcrumb.
  auto adding = SentryService::addBreadcrumb(std::move(category), std::move(data), std::move(message), std::move(level));
  Q_UNUSED(adding);
}

// The default upload; a coroutine of its own, so the frame holds the client, not the closure.
QCoro::Task<File> uploadOn(ApiClient* api, QString contentType, QString fileName, QString path, QString folderId,
                           QString teamId) {
  // The throw surfaces where uploadAudioFile awaits the task; it is caught there and becomes an
  // upload without a result, so the recording is kept.
  if (!api) throw AppException(QStringLiteral("No API client for the upload"));
  // The helper lives in this coroutine's frame and so outlasts the wait for the upload that uses
  // it.
  FileUploadHelper helper(*api);
  auto uploading = helper.uploadFile(contentType, fileName, path, folderId, teamId);
  const FinalizeUploadResponse answer = co_await uploading;
  co_return answer.file;
}

// Plays one sound asset, shipped in the app's resources, on a player that
// goes when it finished or failed.
void playOnSpeaker(const QString& asset, double volume) {
  QString error;
  const MultimediaModuleApi* module = multimediaModule(&error);
  // Turned into an exception so that playSoundEffect has one place where a sound that cannot be
  // played is logged.
  if (!module) throw std::runtime_error(error.toStdString());
  // An asset path is relative to the resource root: "assets/sounds/start.mp3" becomes
  // "qrc:/assets/sounds/start.mp3".
  module->playSound(QUrl(QStringLiteral("qrc:/") + asset), volume);
}

}  // namespace

AudioService::AudioService(const engine::BinaryMessenger::Endpoint& messenger, Services services, QObject* parent)
    : QObject(parent),
      messenger_(messenger),
      services_(std::move(services)),
      recorder_(messenger),
      levelClient_(messenger) {
  // The defaults must be in place before initAudioSession below, which calls services_.session
  // before its first wait.
  if (!services_.session) services_.session = [] { return std::make_unique<AudioSession>(); };
  if (!services_.upload) {
    // Captures the client pointer alone, not this, so an upload under way does not depend on the
    // service. The client itself must outlive the upload.
    services_.upload = [api = services_.api](QString contentType, QString fileName, QString path, QString folderId,
                                             QString teamId) {
      return uploadOn(api, std::move(contentType), std::move(fileName), std::move(path), std::move(folderId),
                      std::move(teamId));
    };
  }
  connect(&levelClient_, &SoundLevelClient::event, this, &AudioService::onLevelEvent);
  connect(&levelClient_, &SoundLevelClient::error, this, &AudioService::onLevelError);
  // A QCoro task starts at the call and runs on when its handle is dropped, so the constructor
  // returns while retries may still be pending.
  auto setup = initAudioSession();
  Q_UNUSED(setup);
}

AudioService::~AudioService() { dispose(); }

// Makes up to kSessionAttempts tries to create and configure a session. Whether it succeeds or
// gives up, it sets sessionSetupFinished_; without a session the other methods skip the setActive
// call and carry on.
QCoro::Task<> AudioService::initAudioSession() {
  QPointer<AudioService> self(this);
  for (int attempt = 1; attempt <= kSessionAttempts; ++attempt) {
    try {
      std::unique_ptr<AudioSession> session = services_.session();
      if (!session) throw std::runtime_error("no audio session");
      session->configure(AudioSession::Configuration{});
      // A configured session is not yet an active one: initRecorder, startRecording or a route
      // change activates it.
      sessionActive_ = false;
      connect(session.get(), &AudioSession::interrupted, this, [this] {
        sessionActive_ = false;
        // Listeners get one silent frame at once, so the last loud levels do not stay on display
        // after the interruption.
        push(silentFrame());
        logger().info(QStringLiteral("🎤 Audio session interrupted"));
      });
      connect(session.get(), &AudioSession::becomingNoisy, this, [this] {
        logger().info(QStringLiteral("🎤 Audio route changed, reinitializing session"));
        reinitializeAudioSession();
      });
      // Stored only after it was configured and its signals connected; a session that throws
      // before this is destroyed with the local pointer.
      session_ = std::move(session);
      logger().info(QStringLiteral("✅ Audio session initialized successfully"));
      sessionSetupFinished_ = true;
      co_return;
    } catch (const std::exception& e) {
      logger().info(QStringLiteral("❌ Error initializing audio session (attempt %1/%2): %3")
                        .arg(attempt)
                        .arg(kSessionAttempts)
                        .arg(QString::fromUtf8(e.what())));
      if (attempt == kSessionAttempts) {
        logger().severe(QStringLiteral("❌ Failed to initialize audio session after 3 attempts"),
                        QString::fromUtf8(e.what()));
        sessionActive_ = false;
        sessionSetupFinished_ = true;
        // Nobody awaits the set-up: the failure goes to the error reporter.
        auto reporting = SentryService::captureException(e, QStringLiteral("Audio session set-up failed"));
        Q_UNUSED(reporting);
        co_return;
      }
    }
    // The wait grows with the attempt: 500 ms after the first, 1000 ms after the second; the third
    // failure has already returned. It stands outside the handler because C++ does not allow
    // co_await inside a catch block.
    auto waiting = Clock::current().sleep(kSessionRetryStep * attempt);
    co_await waiting;
    // The service may have been destroyed or disposed during the wait. The null check comes first,
    // since disposed_ is itself a member.
    if (!self || disposed_) co_return;
  }
}

void AudioService::reinitializeAudioSession() {
  // Without a recording path there is nothing to win the session back for, so a route change alone
  // never activates it.
  if (!currentRecordingPath_) return;
  try {
    if (session_) session_->setActive(true);
    sessionActive_ = true;
    // Only initRecorder sets levelsWanted_; a recording started without it gets no level stream
    // here either.
    if (levelsWanted_) setupSoundLevelStream();
  } catch (const std::exception& e) {
    logger().info(QStringLiteral("Error reinitializing audio session: ") + QString::fromUtf8(e.what()));
  }
}

// Tries the activation and reports a refusal as false, which startRecording turns into its
// microphone-in-use error. With no session yet, it counts as activated.
bool AudioService::canActivateAudioSession() {
  try {
    if (session_) session_->setActive(true);
    sessionActive_ = true;
    return true;
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Cannot activate audio session, mic may be in use: "), QString::fromUtf8(e.what()));
    return false;
  }
}

void AudioService::deactivateSession(const char* failureLine) {
  // Cleared before the call that may throw, so the service counts as inactive even if the release
  // fails, and a pending reconnect then does nothing.
  sessionActive_ = false;
  try {
    if (session_) session_->setActive(false);
  } catch (const std::exception& e) {
    logger().info(QString::fromUtf8(failureLine) + QString::fromUtf8(e.what()));
  }
}

// Asks for the permission first, then activates the session, then subscribes to the levels. A
// denied permission returns false with the session untouched.
QCoro::Task<bool> AudioService::initRecorder() {
  QPointer<AudioService> self(this);
  try {
    auto checking = MicrophonePermission::checkMicrophonePermission(messenger_);
    const bool granted = co_await checking;
    if (!self) co_return false;
    if (!granted) co_return false;
    if (session_) session_->setActive(true);
    sessionActive_ = true;
    // Set before the subscription so that a later route change knows to renew the stream.
    levelsWanted_ = true;
    setupSoundLevelStream();
    co_return true;
  } catch (const NativeCallError& e) {
    if (isChannelError(e) && MicrophoneInUseException::isPlatformMicInUse(e.code(), e.errorMessage())) {
      logger().warning(QStringLiteral("Microphone in use by another app: "), e.message());
      // Thrown from inside a handler, this is not caught by the catch block that follows: it
      // reaches the awaiting caller, while other failures become false.
      throw MicrophoneInUseException();
    }
    logger().severe(QStringLiteral("Error initializing recorder: "), e.message());
    co_return false;
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("Error initializing recorder: "), QString::fromUtf8(e.what()));
    co_return false;
  }
}

void AudioService::setupSoundLevelStream() {
  if (disposed_) return;
  // Drops a pending reconnect and the old subscription before listening again, so that repeated
  // calls do not stack subscriptions or have a late timer restart a fresh one.
  reconnectTimer_.cancel();
  levelClient_.cancel();
  levelClient_.listen();
}

QList<double> AudioService::silentFrame() { return QList<double>(kLevelCount, kSilentLevel); }

// Takes the numbers in order and brings them to kLevelCount. Three numbers are followed by 117
// silent values; of 130 numbers the first 120 stay; 120 numbers with a string among them pass
// unchanged, as the string is not counted.
std::optional<QList<double>> AudioService::normalizeLevels(const QVariant& event) {
  if (event.typeId() != QMetaType::QVariantList) {
    logger().info(QStringLiteral("🔴 Received invalid data type: ") +
                  (event.isValid() ? QString::fromLatin1(event.typeName()) : QStringLiteral("Null")));
    return std::nullopt;
  }
  const QVariantList items = event.toList();
  QList<double> values;
  values.reserve(kLevelCount);
  qsizetype numbers = 0;
  for (const QVariant& item : items) {
    if (!ChannelAnswerReader::isNumber(item)) continue;
    // Counts beyond the limit too, so the warning below tells how many numbers really came rather
    // than how many were kept.
    ++numbers;
    if (values.size() < kLevelCount) values.append(item.toDouble());
  }
  if (numbers == 0) {
    logger().info(QStringLiteral("🔴 Received empty data list"));
    return std::nullopt;
  }
  if (numbers != kLevelCount) {
    logger().info(QStringLiteral("⚠️ Received data with incorrect length: ") + QString::number(numbers));
    while (values.size() < kLevelCount) values.append(kSilentLevel);
  }
  return values;
}

void AudioService::onLevelEvent(const QVariant& event) {
  // A paused subscription drops what comes: the runner's stream would
  // otherwise pile up until the resume.
  if (disposed_ || levelsPaused_) return;
  std::optional<QList<double>> levels = normalizeLevels(event);
  if (!levels) {
    // A bad event shows silence but leaves lastLevels_ alone, so a pause that follows still
    // repeats the last good frame.
    push(silentFrame());
    return;
  }
  lastLevels_ = std::move(levels);
  push(*lastLevels_);
}

void AudioService::onLevelError(const QString& error) {
  logger().info(QStringLiteral("❌ Error in sound level stream: ") + error);
  QPointer<AudioService> self(this);
  // Waits kLevelReconnectDelay before the new subscription, so a stream that fails at once is not
  // retried in a tight loop. When the timer fires, the state is read afresh: a session released or
  // a service disposed meanwhile ends the retries.
  reconnectTimer_ = Clock::current().singleShot(kLevelReconnectDelay, [self] {
    if (!self || !self->sessionActive_ || self->disposed_) return;
    logger().info(QStringLiteral("🔄 Attempting to reconnect sound level stream"));
    self->setupSoundLevelStream();
  });
}

void AudioService::push(const QList<double>& levels) {
  // All frames leave through here, which makes this one check enough to keep the signal quiet
  // after dispose.
  if (disposed_) return;
  emit levelsChanged(levels);
}

// Uses no member after the wait, so it needs no guard against a destroyed service.
QCoro::Task<QMap<QString, bool>> AudioService::getPermissionStatuses() {
  auto checking = MicrophonePermission::checkMicrophonePermission(messenger_);
  const bool granted = co_await checking;
  co_return QMap<QString, bool>{{QStringLiteral("microphone"), granted}};
}

QCoro::Task<> AudioService::startRecording(QString fileName) {
  QPointer<AudioService> self(this);
  QString folderError;
  const QString folder = PrivateTempFolder::path(&folderError);
  // Declared outside the try block because the handler for a denied permission logs it.
  QMap<QString, bool> statuses;
  try {
    if (folder.isEmpty()) throw std::runtime_error(("no private temporary folder: " + folderError).toStdString());
    const QString path = folder + QStringLiteral("/") + fileName + QStringLiteral(".m4a");
    // Set before the first wait, so the path is known while the start is under way; the handlers
    // below reset it when the start fails.
    currentRecordingPath_ = path;
    logger().info(QStringLiteral("Starting recording at path: ") + path);

    auto reading = getPermissionStatuses();
    statuses = co_await reading;
    // The service went away during the permission check: the recorder is not started, and the
    // caller sees a plain return.
    if (!self) co_return;
    const bool granted = statuses.value(QStringLiteral("microphone"), false);
    logger().info(QStringLiteral("Current permission statuses: microphone: ") + (granted ? QStringLiteral("granted") : QStringLiteral("denied")));
    if (!granted) {
      // Raised in the form of a channel error so that the handler below treats a denial found here
      // just like one answered by the runner. The microphone refusal further down does the same.
      throw NativeCallError(QStringLiteral("PERMISSION_DENIED: Microphone permission not granted"), false,
                            QStringLiteral("PERMISSION_DENIED"), QStringLiteral("Microphone permission not granted"));
    }
    // A session already activated by initRecorder is not activated again; otherwise this is the
    // last chance to find the microphone taken before the native call.
    if (!sessionActive_ && !canActivateAudioSession()) {
      throw NativeCallError(QStringLiteral("mic_in_use: ") + QString::fromLatin1(MicrophoneInUseException::kText), false,
                            QStringLiteral("mic_in_use"), QString::fromLatin1(MicrophoneInUseException::kText));
    }
    logger().info(QStringLiteral("All permission checks passed, calling native startRecording method with path: ") + path);
    auto starting = recorder_.startRecording(path);
    const engine::MethodResponse answer = co_await starting;
    // Reads only the answer and no member, so the service may already be gone here.
    requireSuccess(QStringLiteral("startRecording"), answer);
    logger().info(QStringLiteral("Recording started successfully"));
  } catch (const NativeCallError& e) {
    // Resets the path only if the service still exists; the error is raised to the caller in both
    // cases.
    if (self) currentRecordingPath_.reset();
    if (!isChannelError(e)) {
      logger().severe(QStringLiteral("Unexpected error starting recorder: "), e.message());
      throw AppException(QStringLiteral("Error starting recorder: ") + e.message());
    }
    logger().severe(QStringLiteral("PlatformException starting recorder: ") + e.code() + QStringLiteral(" - ") +
                    e.errorMessage().value_or(QStringLiteral("null")));
    // The order decides: an error that matches both this test and the permission test below is
    // reported as a microphone in use.
    if (MicrophoneInUseException::isPlatformMicInUse(e.code(), e.errorMessage())) throw MicrophoneInUseException();
    // Matches the code or the word in the message, whatever its case: "No Permission to record"
    // counts as a denial even under another code.
    if (e.code() == QLatin1String("PERMISSION_DENIED") ||
        e.errorMessage().value_or(QString()).toLower().contains(QLatin1String("permission"))) {
      logger().severe(QStringLiteral("Permission denied. Current statuses: microphone: ") +
                      (statuses.value(QStringLiteral("microphone"), false) ? QStringLiteral("granted") : QStringLiteral("denied")));
      throw AppException(QStringLiteral("Recording permission denied. Please check app permissions in Settings."));
    }
    throw AppException(QStringLiteral("Error starting recorder: ") + e.errorMessage().value_or(QStringLiteral("null")));
  } catch (const AppException&) {
    if (self) currentRecordingPath_.reset();
    throw;
  } catch (const std::exception& e) {
    if (self) currentRecordingPath_.reset();
    logger().severe(QStringLiteral("Unexpected error starting recorder: "), QString::fromUtf8(e.what()));
    throw AppException(QStringLiteral("Error starting recorder: ") + QString::fromUtf8(e.what()));
  }
}

// Stops the recorder, then releases the session, copies, uploads and cleans up in that order.
// Failures of the stop and the upload are reported through the outcome's kind rather than raised.
QCoro::Task<AudioService::StopOutcome> AudioService::stopRecording(QString folderId, QString teamId) {
  QPointer<AudioService> self(this);
  StopOutcome outcome;
  // Ends the repeated frames of a pause before the wait, so none is sent while the recorder stops.
  pausedLevelTimer_.cancel();
  auto stopping = recorder_.stopRecording();
  const engine::MethodResponse answer = co_await stopping;
  if (!self) co_return outcome;
  if (!answer.isSuccess()) {
    logger().severe(QStringLiteral("Error stopping recorder: "),
                    answer.isError() ? answer.code + QStringLiteral(": ") + answer.message.value_or(QStringLiteral("null"))
                                     : QStringLiteral("not implemented"));
    // A refused stop returns from this branch, before the pause flag is cleared and the session
    // released.
    outcome.kind = StopOutcome::Kind::stopFailed;
    // The runner may still have written the file of this recording.
    if (currentRecordingPath_ && QFileInfo(*currentRecordingPath_).isFile()) outcome.path = currentRecordingPath_;
    co_return outcome;
  }
  levelsPaused_ = false;
  // An answer that is not a string is treated like a missing path and ends as noFile.
  const std::optional<QString> path =
      answer.value.typeId() == QMetaType::QString ? std::optional<QString>(answer.value.toString()) : std::nullopt;
  logger().info(QStringLiteral("Recording stopped. Saved at: ") + path.value_or(QStringLiteral("null")));
  // Released before the copy and the upload, so the session is not held for as long as the network
  // takes.
  deactivateSession("Error deactivating audio session: ");
  if (!path || path->isEmpty()) {
    outcome.kind = StopOutcome::Kind::noFile;
    co_return outcome;
  }
  outcome.path = path;
  // The copy is made before the upload is tried, so a failed upload still leaves one to retry
  // from.
  if (LocalRecordingsService* copies = services_.localRecordings; copies && QFileInfo(*path).isFile()) {
    const QString name = recordingName(Clock::current().now().toLocalTime());
    auto keeping = copies->saveRecordingCopy(*path, name, 0);
    outcome.localCopy = co_await keeping;
    if (!self) co_return outcome;
    if (outcome.localCopy) logger().info(QStringLiteral("Recording saved locally: ") + name);
  }
  // Team before folder here, the reverse of this method's own parameters. Both are QString, so the
  // compiler does not notice a swap.
  auto uploading = uploadAudioFile(*path, teamId, folderId);
  // From here on only locals are used, so a service destroyed during the upload does no harm to
  // the rest.
  outcome.file = co_await uploading;
  if (outcome.file) {
    outcome.kind = StopOutcome::Kind::uploaded;
  } else {
    // The condition groups as (file exists or copy exists): something is left to retry from. With
    // neither, the outcome is noFile.
    outcome.kind = QFileInfo(*path).isFile() || outcome.localCopy ? StopOutcome::Kind::uploadFailed : StopOutcome::Kind::noFile;
  }
  // Uploaded, or held by the local copy that a retry uses: the temporary file
  // has no more use. Without either it stays (the start's sweep takes it a day on).
  if ((outcome.file || outcome.localCopy) && QFileInfo(*path).isFile()) {
    if (QFile::remove(*path)) {
      logger().info(QStringLiteral("Temporary recording removed: ") + *path);
    } else {
      logger().warning(QStringLiteral("Failed to remove the temporary recording: ") + *path);
    }
  }
  co_return outcome;
}

// Uploads one file and turns a failure into an empty result, after logging and reporting it, so
// callers need no handler for upload errors.
QCoro::Task<std::optional<File>> AudioService::uploadAudioFile(QString path, QString teamId, QString folderId) {
  if (!QFileInfo(path).isFile()) {
    logger().warning(QStringLiteral("Recording file does not exist: ") + path);
    breadcrumb(QStringLiteral("upload"), QJsonObject{{"file_path", path}}, QStringLiteral("Recording file not found for upload"),
               QStringLiteral("warning"));
    co_return std::nullopt;
  }
  // The name comes from the time of the upload, not from the file on disk or the start of the
  // recording.
  const QString fileName = recordingName(Clock::current().now().toLocalTime()) + QStringLiteral(".m4a");
  logger().info(QStringLiteral("Uploading audio file: ") + path);
  try {
    auto uploading = services_.upload(QString::fromLatin1(kContentType), fileName, path, folderId, teamId);
    File file = co_await uploading;
    logger().info(QStringLiteral("Upload and finalization successful"));
    co_return file;
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("Error during upload: "), QString::fromUtf8(e.what()));
    auto reporting = SentryService::captureException(e, QStringLiteral("Audio recording upload failed after stop"));
    Q_UNUSED(reporting);
    breadcrumb(QStringLiteral("upload"), QJsonObject{{"file_path", path}, {"team_id", teamId}, {"folder_id", folderId}},
               QStringLiteral("Audio upload failed"), QStringLiteral("error"));
    co_return std::nullopt;
  }
}

QCoro::Task<> AudioService::pauseRecording() {
  QPointer<AudioService> self(this);
  try {
    auto pausing = recorder_.pauseRecording();
    const engine::MethodResponse answer = co_await pausing;
    // A refusal is logged and raised again, before the pause flag or the timer is touched.
    requireSuccess(QStringLiteral("pauseRecording"), answer);
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("Error pausing recording: "), QString::fromUtf8(e.what()));
    throw;
  }
  // A dispose during the wait has already cancelled the timers; going on would start the repeating
  // one again.
  if (!self || disposed_) co_return;
  levelsPaused_ = true;
  if (lastLevels_) {
    // Sends the last good frame every 50 ms, 20 times a second, so listeners keep a steady stream
    // while live events are dropped. If no level has come yet, there is nothing to repeat and no
    // timer starts.
    pausedLevelTimer_ = Clock::current().repeating(kPausedRepeat, [self] {
      if (self && self->lastLevels_) self->push(*self->lastLevels_);
    });
  }
  logger().info(QStringLiteral("Recording paused"));
}

QCoro::Task<> AudioService::resumeRecording() {
  pausedLevelTimer_.cancel();
  QPointer<AudioService> self(this);
  try {
    auto resuming = recorder_.resumeRecording();
    const engine::MethodResponse answer = co_await resuming;
    requireSuccess(QStringLiteral("resumeRecording"), answer);
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("Error resuming recording: "), QString::fromUtf8(e.what()));
    throw;
  }
  if (!self) co_return;
  // Live events are let through only once the recorder has agreed to resume; until then
  // onLevelEvent still drops them.
  levelsPaused_ = false;
  logger().info(QStringLiteral("Recording resumed"));
}

QCoro::Task<> AudioService::cancelRecording() {
  QPointer<AudioService> self(this);
  // The same native call as in stopRecording; what makes it a cancel is that the file is deleted
  // instead of copied and uploaded.
  auto stopping = recorder_.stopRecording();
  const engine::MethodResponse answer = co_await stopping;
  if (!self) co_return;
  pausedLevelTimer_.cancel();
  levelsPaused_ = false;
  if (answer.isError()) {
    // The runner may still be writing it: the file stays.
    logger().info(QStringLiteral("Error canceling recording: ") + answer.code + QStringLiteral(": ") +
                  answer.message.value_or(QStringLiteral("null")));
    co_return;
  }
  logger().info(QStringLiteral("Recording canceled"));
  // Deletes the path that startRecording chose; the path in the recorder's answer is not read.
  if (currentRecordingPath_ && QFileInfo(*currentRecordingPath_).isFile()) {
    if (QFile::remove(*currentRecordingPath_)) {
      logger().info(QStringLiteral("Canceled recording file deleted: ") + *currentRecordingPath_);
    }
  }
  currentRecordingPath_.reset();
}

QCoro::Task<std::optional<RecorderRuntimeState>> AudioService::queryRecorderRuntimeState() {
  auto asking = recorder_.getRecorderState();
  const engine::MethodResponse answer = co_await asking;
  // A native error is logged at a low level, a missing method as a warning; both give the caller
  // an empty result.
  if (answer.isError()) {
    logger().fine(QStringLiteral("Recorder state not available from native layer: ") + answer.code);
    co_return std::nullopt;
  }
  if (answer.isNotImplemented()) {
    logger().warning(QStringLiteral("Error retrieving recorder state from native layer"));
    co_return std::nullopt;
  }
  if (answer.value.typeId() != QMetaType::QVariantMap) co_return std::nullopt;
  co_return RecorderRuntimeState::fromAnswer(answer.value);
}

QCoro::Task<RecorderRuntimeState> AudioService::getRecorderRuntimeState() {
  auto asking = queryRecorderRuntimeState();
  const std::optional<RecorderRuntimeState> state = co_await asking;
  // For callers that need a definite state: here "cannot tell" and the default state look the
  // same. Use queryRecorderRuntimeState where the difference matters.
  co_return state.value_or(RecorderRuntimeState{});
}

void AudioService::playSoundEffect(const QString& asset) {
  // A sound is an extra: its failure is logged and does not reach the recording flow that asked
  // for it.
  try {
    if (effectPlayer()) {
      effectPlayer()(asset, kEffectVolume);
    } else {
      playOnSpeaker(asset, kEffectVolume);
    }
  } catch (const std::exception& e) {
    logger().info(QStringLiteral("Error playing sound effect: ") + QString::fromUtf8(e.what()));
  }
}

void AudioService::setEffectPlayer(EffectPlayer player) { effectPlayer() = std::move(player); }

// Safe to repeat: the destructor calls it again after an explicit call, and the flag makes that a
// no-op. It releases the levels, timers and session but sends the recorder no stop; ending a
// recording is up to stopRecording or cancelRecording.
void AudioService::dispose() {
  if (disposed_) return;
  levelsWanted_ = false;
  levelClient_.cancel();
  pausedLevelTimer_.cancel();
  reconnectTimer_.cancel();
  disposed_ = true;
  deactivateSession("Error deactivating audio session: ");
  logger().info(QStringLiteral("Recorder disposed"));
}

QString AudioService::recordingName(const QDateTime& localTime) {
  // Fixed English names, so the result does not change with the system language. The order follows
  // Qt's numbering, where Monday and January are 1, hence the minus one below.
  static const char* const kWeekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  // An invalid date has weekday and month 0, which would index before the start of both arrays.
  if (!localTime.isValid()) return QStringLiteral("Recording");
  const QDate date = localTime.date();
  const QTime time = localTime.time();
  // Twelve-hour clock: 0 and 12 both show as 12, and 13 shows as 1.
  const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
  // Minutes are padded to two digits and the hour is not: 13:05 gives "1:05pm", 00:30 gives
  // "12:30am".
  const QString clock = QStringLiteral("%1:%2%3")
                            .arg(hour)
                            .arg(time.minute(), 2, 10, QLatin1Char('0'))
                            .arg(time.hour() >= 12 ? QStringLiteral("pm") : QStringLiteral("am"));
  return QStringLiteral("%1 %2, %3 %4 %5")
      .arg(clock, QString::fromLatin1(kWeekdays[date.dayOfWeek() - 1]))
      .arg(date.day())
      .arg(QString::fromLatin1(kMonths[date.month() - 1]))
      .arg(date.year(), 4, 10, QLatin1Char('0'));
}

}  // namespace app

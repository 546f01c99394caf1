#include "runner/recording/MacRecorderManager.h"

#include "platform/audio_devices/SoundServerProbe.h"
#include "platform/audio_devices/SoundServerThread.h"
#include "platform/capture/PulseConnection.h"
#include "platform/capture/PulseRecordStream.h"
#include "runner/recording/AVCaptureMicrophoneManager.h"
#include "runner/recording/SoundDrain.h"
#include "runner/recording/AudioOnlyRecorder.h"
#include "runner/recording/AudioStreamOutput.h"
#include "runner/recording/LocalRecordingWriter.h"
#include "runner/recording/MacRecordingConfig.h"
#include "runner/recording/ScreenCaptureStreamOutput.h"
#include "runner/support/RunnerLog.h"
#include "runner/upload/NativeUploadAdapter.h"
#include "timing/Clock.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace runner {
namespace {

bool isScreenMode(const QString& mode) {
  return mode == QLatin1String("screen_with_audio") || mode == QLatin1String("screen_with_audio_and_mic");
}

bool isAudioMode(const QString& mode) {
  return mode == QLatin1String("system_audio_with_mic") || mode == QLatin1String("audio_only");
}

// Resumes the awaiting task with the value a callback hands over.
template <typename T>
struct CallbackResult {
  std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();
  QFuture<T> future() {
    promise->start();
    return promise->future();
  }
  std::function<void(T)> callback() {
    return [promise = promise](T value) {
      promise->addResult(std::move(value));
      promise->finish();
    };
  }
};

// Between the capture's stop and the outputs' finalisation.
constexpr std::chrono::milliseconds kCaptureSettleTime{500};
// How long a stop waits for the sound recorded up to the file's end.
constexpr std::chrono::milliseconds kSoundDrainStep{20};
constexpr std::chrono::milliseconds kSoundDrainLimit{1000};

void returnFreedHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// A recording's large blocks (grabbed pictures, the muxer's fragments,
// segments, upload parts, the encoder's frames) come and go every few
// seconds. glibc raises its mmap threshold to the largest block freed so
// far, and from then on such blocks come from the heaps, whose freed memory
// stays: a recording's resident memory grew with its length and part of it
// stayed after it. A fixed threshold keeps every block of a mebibyte or more
// in a mapping of its own, returned when it is freed; smaller ones stay on
// the heaps as before. Process-wide, set once.
void keepLargeBlocksMapped() {
#if defined(__GLIBC__)
  constexpr int kLargeBlockBytes = 1 << 20;
  static const bool set = mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes) == 1;
  (void)set;
#endif
}

AudioSampleBuffer sampleBufferFrom(platform::capture::CapturedAudio block) {
  AudioSampleBuffer buffer;
  buffer.presentationTimeNs = block.presentationTimeNs;
  buffer.sampleRate = block.sampleRate;
  buffer.channelCount = block.channelCount;
  buffer.frameCount = block.frameCount;
  buffer.planes.push_back(std::move(block.samples));
  return buffer;
}

QVariantMap fileState(const LocalFileResult& file) {
  return {{QStringLiteral("filePath"), file.path},
          {QStringLiteral("fileExists"), file.exists},
          {QStringLiteral("fileSize"), file.size},
          {QStringLiteral("error"), file.error.value_or(QString())}};
}

}  // namespace

QVariantMap StopRecordingResult::toDictionary() const {
  const auto orNull = [](const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); };
  return {{QStringLiteral("filePath"), orNull(filePath)},
          {QStringLiteral("usedNativeUpload"), usedNativeUpload},
          {QStringLiteral("nativeUploadFileId"), orNull(nativeUploadFileId)}};
}

MacRecorderManager::MacRecorderManager(Environment environment) : env_(std::move(environment)) {
  keepLargeBlocksMapped();
  if (!env_.firstDisplay) env_.firstDisplay = platform::capture::firstCaptureDisplay;
  if (env_.soundServer) soundCalls_ = std::make_unique<platform::audio_devices::SoundServerCalls>(*env_.soundServer);
}

MacRecorderManager::~MacRecorderManager() {
  if (soundCalls_) soundCalls_->cancelAll();
  tearDownScreenRecording();
}

QString MacRecorderManager::chunkBackupPath(const QString& filePath) {
  const QFileInfo file(filePath);
  const QString suffix = file.suffix();
  const QString base = suffix.isEmpty() ? file.fileName() : file.completeBaseName();
  return file.dir().filePath(base + QStringLiteral("_chunk_backup.") + suffix);
}

QCoro::Task<std::optional<RecordingError>> MacRecorderManager::startMacRecording(RecordingStartRequest request) {
  // A start that is still setting up, or a stop still finishing the files,
  // counts as recording: a second start would race it for the display, the
  // writers and the file.
  if (isRecording_ || isStarting_ || isStopping_) co_return RecordingError{RecordingError::Kind::alreadyRecording};
  isStarting_ = true;
  consoleLine(QStringLiteral("🎯 Starting recording - permissions will be handled naturally by the recording process"));
  const QVariantMap& config = request.config;
  const auto boolOr = [&](const char* key, bool fallback) {
    const QVariant value = config.value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::Bool ? value.toBool() : fallback;
  };
  const auto textOr = [&](const char* key, const QString& fallback) {
    const QVariant value = config.value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
  };
  includeSystemAudio_ = boolOr("includeSystemAudio", true);
  includeMicrophone_ = boolOr("includeMicrophone", true);
  audioQuality_ = textOr("audioQuality", QStringLiteral("high"));
  recordingMode_ = textOr("recordingMode", QStringLiteral("system_audio_with_mic"));
  consoleLine(QStringLiteral("🎯 Recording mode: ") + recordingMode_);
  recordingFilePath_ = request.filePath;
  const bool screen = isScreenMode(recordingMode_);
  const bool wantsAudio = isAudioMode(recordingMode_) || (screen && (includeSystemAudio_ || includeMicrophone_));
  // A server that hangs would hold the main thread through one bounded wait
  // after another: every sound server call of a start runs off this thread.
  QPointer<QObject> alive(lifetime_.get());
  if (wantsAudio && env_.soundServer) {
    auto soundServerProblemCall = platform::audio_devices::soundServerProblem(*env_.soundServer);
    const std::optional<QString> problem = co_await soundServerProblemCall;
    if (!alive) co_return RecordingError{RecordingError::Kind::audioSetupFailed};
    if (problem) {
      consoleLine(QStringLiteral("❌ ") + *problem);
      isStarting_ = false;
      co_return RecordingError{RecordingError::Kind::underlying, *problem};
    }
  }
  if (screen && includeMicrophone_ && env_.soundServer) {
    // A machine without an input still records its screen, with no microphone track.
    platform::capture::PulseConnection& sound = *env_.soundServer;
    const auto [found, error] = co_await soundCalls_->run([&sound] {
      QString error;
      const bool found = sound.microphoneSource(&error).has_value();
      return std::pair{found, error};
    });
    if (!alive) co_return RecordingError{RecordingError::Kind::audioSetupFailed};
    if (!error.isEmpty()) {
      // It answered the question before and not this one: no later call would fare better.
      const QString problem = platform::audio_devices::soundServerFailure(error);
      consoleLine(QStringLiteral("❌ ") + problem);
      isStarting_ = false;
      co_return RecordingError{RecordingError::Kind::underlying, problem};
    }
    if (!found) {
      consoleLine(QStringLiteral("🎤 No microphone found: recording without a microphone track"));
      includeMicrophone_ = false;
    }
  }

  if (screen) {
    if (selectedDisplay_) {
      outputResolution_ = MacRecordingConfig::outputResolution(selectedDisplay_->width, selectedDisplay_->height);
      consoleLine(QStringLiteral("🎯 Calculated output resolution: %1×%2")
                      .arg(int(outputResolution_.width()))
                      .arg(int(outputResolution_.height())));
    } else {
      consoleLine(QStringLiteral("⚠️ No display selected, using default 1920x1080"));
      outputResolution_ = QSizeF(1920, 1080);
    }
  }

  nativeUploadDelegate_ = request.uploadDelegate;
  if (nativeUploadDelegate_) {
    useNativeUpload_ = true;
    consoleLine(QStringLiteral("🎯 Using native upload delegate (explicit)"));
  } else if (env_.isApiConfigured && env_.isApiConfigured() && env_.makeNativeUploadDelegate) {
    useNativeUpload_ = true;
    nativeUploadDelegate_ = env_.makeNativeUploadDelegate(
        recordingMode_.contains(QLatin1String("screen")) ? MacUploadSourceType::screen : MacUploadSourceType::audio,
        request.tempFileId);
    consoleLine(QStringLiteral("🎯 Using native upload delegate (auto-configured)"));
  } else {
    useNativeUpload_ = false;
    consoleLine(QStringLiteral("🎯 No upload mechanism configured - local only"));
  }
  if (auto* adapter = dynamic_cast<NativeUploadAdapter*>(request.uploadDelegate.get())) {
    adapter->setTempFileId(request.tempFileId);
  }

  chunkWriter_.reset();
  chunkedUploadActive_ = false;
  const bool allIds = request.teamId && request.folderId && request.fileName;
  if (screen && allIds && nativeUploadDelegate_) {
    setupChunkedRecording(*request.teamId, *request.folderId, *request.fileName);
    consoleLine(QStringLiteral("🎯 Using chunked recording with native upload"));
  } else {
    consoleLine(QStringLiteral("🎯 Using traditional recording (local file only)"));
  }

  recordingStartTime_ = timing::Clock::current().now();
  timeline_.reset(false);

  std::optional<RecordingError> failure;
  if (isAudioMode(recordingMode_)) {
    auto startAudioOnlyCall = startAudioOnly(request);
    failure = co_await startAudioOnlyCall;
    if (!alive) co_return RecordingError{RecordingError::Kind::audioSetupFailed};
  } else if (screen) {
    timeline_.reset(true);
    // The sound opens before the picture's encoders and grabber are made: a
    // server that fails then leaves nothing heavy to tear down on this thread.
    failure = prepareScreenRecording();
    if (!failure) {
      auto startScreenAudioSourcesCall = startScreenAudioSources();
      failure = co_await startScreenAudioSourcesCall;
      if (!alive) co_return RecordingError{RecordingError::Kind::audioSetupFailed};
    }
    if (!failure) {
      auto startScreenPictureCall = startScreenPicture();
      failure = co_await startScreenPictureCall;
      if (!alive) co_return RecordingError{RecordingError::Kind::audioSetupFailed};
    }
    if (failure) tearDownScreenRecording();
  } else {
    failure = RecordingError{RecordingError::Kind::invalidRecordingMode};
  }
  if (failure) {
    // Nothing that failed to start may go on uploading under this recording.
    chunkWriter_.reset();
    chunkedUploadActive_ = false;
  }
  isRecording_ = !failure;
  isStarting_ = false;
  co_return failure;
}

void MacRecorderManager::setupChunkedRecording(const QString& teamId, const QString& folderId,
                                               const QString& fileName) {
  if (!nativeUploadDelegate_) {
    consoleLine(QStringLiteral("⚠️ No native upload delegate available"));
    return;
  }
  if (!env_.notifications) return;
  const QString backupPath = chunkBackupPath(*recordingFilePath_);
  consoleLine(QStringLiteral("📁 VideoChunkWriter backup path: ") + backupPath);
  consoleLine(QStringLiteral("📁 MacRecorderManager main path: ") + *recordingFilePath_);
  VideoChunkWriter::Config config;
  config.chunkDuration = 10.0;
  config.videoSize = outputResolution_.toSize();
  config.teamId = teamId;
  config.folderId = folderId;
  config.fileName = fileName;
  config.contentType = QStringLiteral("video/mp4");
  config.localFileURL = backupPath;
  config.recordingFileURL = *recordingFilePath_;
  config.hasSystemAudio = includeSystemAudio_;
  config.hasMicrophone = includeMicrophone_;
  chunkWriter_ = std::make_unique<VideoChunkWriter>(config, *env_.notifications, env_.makeBackup);
  chunkWriter_->setUploadDelegate(nativeUploadDelegate_);
  UploadPartBuffer::OwnerCallbacks owner;
  owner.didUploadPart = [](int part) {
    consoleLine(QStringLiteral("📦 Chunk part #%1 uploaded successfully").arg(part));
  };
  owner.didFail = [](const UploadFailure& failure) {
    consoleLine(QStringLiteral("❌ Chunk writer error: ") + failure.description);
  };
  chunkWriter_->setOwnerCallbacks(owner);
  chunkedUploadActive_ = true;
  consoleLine(QStringLiteral("✅ Chunked recording setup completed for ") + fileName);
}

QCoro::Task<std::optional<RecordingError>> MacRecorderManager::startAudioOnly(const RecordingStartRequest& request) {
  audioSessionRecorder_ = env_.makeAudioOnlyRecorder ? env_.makeAudioOnlyRecorder() : nullptr;
  if (!audioSessionRecorder_) co_return RecordingError{RecordingError::Kind::audioSetupFailed};
  AudioOnlyRecorderConfig config;
  config.filePath = request.filePath;
  if (request.teamId && request.folderId && request.fileName && useNativeUpload_ && nativeUploadDelegate_) {
    config.teamId = request.teamId;
    config.folderId = request.folderId;
    config.fileName = request.fileName;
    config.uploadDelegate = nativeUploadDelegate_;
    chunkedUploadActive_ = true;
    consoleLine(QStringLiteral("🎯 Audio-only with native chunked upload enabled"));
  }
  QPointer<QObject> alive(lifetime_.get());
  auto startCall = audioSessionRecorder_->start(config);
  const std::optional<AudioOnlyRecorderError> error = co_await startCall;
  if (!alive) co_return RecordingError{RecordingError::Kind::audioSetupFailed};
  if (error) {
    audioSessionRecorder_.reset();
    co_return RecordingError{RecordingError::Kind::underlying, error->description()};
  }
  consoleLine(QStringLiteral("🎯 Using AudioSessionRecorder for audio-only recording"));
  co_return std::nullopt;
}

std::optional<RecordingError> MacRecorderManager::prepareScreenRecording() {
  consoleLine(QStringLiteral("🎯 Starting screen + system audio + microphone recording"));
  consoleLine(QStringLiteral("🎯 Using output resolution: %1×%2")
                  .arg(int(outputResolution_.width()))
                  .arg(int(outputResolution_.height())));
  const QString path = *recordingFilePath_;
  ScreenSampleSink* localFile = nullptr;
  if (chunkWriter_) {
    // The chunk writer's encode writes the file from the first frame on;
    // make sure now that it can be written.
    QFile probe(path);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      consoleLine(QStringLiteral("❌ Cannot create the recording file: ") + probe.errorString());
      return RecordingError{RecordingError::Kind::fileCreationFailed};
    }
    localFile = chunkWriter_.get();
  } else {
    LocalRecordingWriter::Config config{path, outputResolution_.toSize(), includeSystemAudio_, includeMicrophone_,
                                        env_.beforeEachPicture};
    localWriter_ = std::make_unique<LocalRecordingWriter>(config);
    localFile = localWriter_.get();
  }
  if (!selectedDisplay_) return RecordingError{RecordingError::Kind::noContentSelected};

  screenCaptureStreamOutput_ = std::make_unique<ScreenCaptureStreamOutput>(timeline_, *localFile, nullptr);
  if (includeSystemAudio_) {
    audioStreamOutput_ = std::make_unique<AudioStreamOutput>(AudioSource::system, timeline_, *localFile, nullptr);
  }
  if (includeMicrophone_) {
    microphoneStreamOutput_ = std::make_unique<AudioStreamOutput>(AudioSource::mic, timeline_, *localFile, nullptr);
  }
  return std::nullopt;
}

QCoro::Task<std::optional<RecordingError>> MacRecorderManager::startScreenPicture() {
  if (localWriter_) {
    // Opening the encoders (and, the first time, loading the media module)
    // costs seconds of a busy machine: not on this thread. No sample reaches
    // the writer before the session starts below. The work holds the writer
    // meanwhile: a manager that goes cannot take it from under the work.
    QPointer<QObject> alive(lifetime_.get());
    auto [writer, error] = co_await platform::audio_devices::onThreadOfItsOwn(
        [writer = std::move(localWriter_)]() mutable {
          std::optional<QString> error = writer->start();
          return std::pair{std::move(writer), std::move(error)};
        });
    if (!alive) co_return RecordingError{RecordingError::Kind::fileCreationFailed};
    localWriter_ = std::move(writer);
    if (error) {
      consoleLine(QStringLiteral("❌ Cannot create the recording file: ") + *error);
      co_return RecordingError{RecordingError::Kind::fileCreationFailed};
    }
  }
  if (chunkWriter_ && !localWriter_) {
    // The encoder opens before the first frame is due, not at it.
    QPointer<QObject> alive(lifetime_.get());
    auto openCall = chunkWriter_->open();
    const std::optional<QString> error = co_await openCall;
    if (!alive) co_return RecordingError{RecordingError::Kind::fileCreationFailed};
    if (error) {
      consoleLine(QStringLiteral("❌ Cannot create the recording file: ") + *error);
      co_return RecordingError{RecordingError::Kind::fileCreationFailed};
    }
  }
  {
    // The display's connection, its shared memory and a first grab: not on
    // this thread, and before the recording's time starts (see prepare()).
    QPointer<QObject> alive(lifetime_.get());
    auto [grabber, error] = co_await platform::audio_devices::onThreadOfItsOwn(
        [grabber = std::make_unique<platform::capture::ScreenGrabber>(timing::Clock::current()),
         config = grabConfig()]() mutable {
          std::optional<QString> error = grabber->prepare(config);
          return std::pair{std::move(grabber), std::move(error)};
        });
    if (!alive) co_return RecordingError{RecordingError::Kind::screenCaptureFailed};
    if (error) {
      consoleLine(QStringLiteral("❌ Screen capture failed to start: ") + *error);
      co_return RecordingError{RecordingError::Kind::screenCaptureFailed, *error};
    }
    grabber_ = std::move(grabber);
  }
  if (auto error = startCaptureSources()) co_return error;
  startScreenSession();
  consoleLine(QStringLiteral("🎯 Screen capture started for display: %1").arg(selectedDisplay_->displayId));
  co_return std::nullopt;
}

platform::capture::ScreenGrabber::Config MacRecorderManager::grabConfig() const {
  ScreenCaptureStreamOutput* video = screenCaptureStreamOutput_.get();
  // One frame waits at most, in the grabber's queue until the encoder can
  // take it (each picture held costs 3 MiB of the peak at 1080p). A busy
  // encoder holds no grab back: each frame is grabbed at its time and the
  // newest one waits, so an encoder that falls behind costs a frame (the
  // one before covers its time), never a grab's time or its real stamp.
  // Converted as grabbed: a frame queued for the encoder holds 3 MiB, not 8.
  platform::capture::ScreenGrabber::Config grab;
  grab.queueDepth = 1;
  grab.layout = platform::capture::FramePixels::yuv420;
  grab.waitForHandler = [video] { video->waitForEncoder(); };
  grab.grabOnTime = true;
  grab.framesHeldByHandler = chunkWriter_ ? VideoChunkWriter::kMaxQueuedFrames : LocalRecordingWriter::kMaxQueuedFrames;
  return grab;
}

std::optional<RecordingError> MacRecorderManager::startCaptureSources() {
  consoleLine(QStringLiteral("🎯 Stream configuration - Width: %1, Height: %2")
                  .arg(int(outputResolution_.width()))
                  .arg(int(outputResolution_.height())));
  consoleLine(QStringLiteral("🎯 Audio configuration - System Audio: %1, Microphone: %2")
                  .arg(includeSystemAudio_ ? "true" : "false", includeMicrophone_ ? "true" : "false"));
  if (!grabber_) grabber_ = std::make_unique<platform::capture::ScreenGrabber>(timing::Clock::current());
  ScreenCaptureStreamOutput* video = screenCaptureStreamOutput_.get();
  if (const auto error = grabber_->start(grabConfig(), [video](platform::capture::CapturedFrame frame) {
        video->handleFrame(frame);
      })) {
    consoleLine(QStringLiteral("❌ Screen capture failed to start: ") + *error);
    return RecordingError{RecordingError::Kind::screenCaptureFailed, *error};
  }
  return std::nullopt;
}

void MacRecorderManager::startScreenSession() {
  // The recording's time starts once every source runs, as the start
  // answers; the first frame is due at the earliest one frame after the
  // grabber's start, and a later first grab is held from here.
  const std::int64_t startNs = std::max(grabber_->firstFrameDueNs(), grabber_->nowNs());
  screenCaptureStreamOutput_->setSessionStarted(true, startNs);
  if (audioStreamOutput_) audioStreamOutput_->setSessionStarted(true);
  if (microphoneStreamOutput_) microphoneStreamOutput_->setSessionStarted(true);
}

MacRecorderManager::AudioSources MacRecorderManager::openAudioSources(platform::capture::PulseConnection& sound,
                                                                     AudioStreamOutput* system, AudioStreamOutput* mic) {
  AudioSources opened;
  if (system) {
    QString error;
    const auto defaults = sound.serverDefaults(&error);
    if (!defaults || defaults->defaultSinkMonitor.isEmpty()) {
      consoleLine(QStringLiteral("❌ No system audio source: ") + error);
      opened.failure = error.isEmpty() ? RecordingError{RecordingError::Kind::audioSetupFailed}
                                       : RecordingError{RecordingError::Kind::underlying,
                                                        platform::audio_devices::soundServerFailure(error)};
      return opened;
    }
    opened.system = std::make_unique<platform::capture::PulseRecordStream>(sound, QStringLiteral("Screen recording"));
    if (const auto failure = opened.system->start(
            defaults->defaultSinkMonitor,
            [system](platform::capture::CapturedAudio block) { system->handleSample(sampleBufferFrom(std::move(block))); })) {
      consoleLine(QStringLiteral("❌ System audio failed to start: ") + failure->detail);
      opened.failure = RecordingError{RecordingError::Kind::audioSetupFailed};
      return opened;
    }
  }
  if (mic) {
    consoleLine(QStringLiteral("🎤 Starting AVCaptureDevice microphone fallback"));
    opened.microphone = std::make_unique<AVCaptureMicrophoneManager>(sound);
    opened.microphone->setOnSampleBuffer([mic](const AudioSampleBuffer& buffer) { mic->handleSample(buffer); });
    if (const auto error = opened.microphone->startCapture()) {
      const bool serverFailed = error->kind == AVCaptureMicError::Kind::inputCreationFailed && !error->underlying.isEmpty();
      opened.failure = RecordingError{RecordingError::Kind::underlying,
                                      serverFailed ? platform::audio_devices::soundServerFailure(error->underlying)
                                                   : error->description()};
      return opened;
    }
    consoleLine(QStringLiteral("🎤 AVCaptureDevice microphone fallback started successfully"));
  }
  return opened;
}

QCoro::Task<std::optional<RecordingError>> MacRecorderManager::startScreenAudioSources() {
  if (!audioStreamOutput_ && !microphoneStreamOutput_) co_return std::nullopt;
  if (!env_.soundServer) co_return RecordingError{RecordingError::Kind::audioSetupFailed};
  // The outputs stay while the start waits: only a stop or a teardown drops
  // them, and neither runs during a start.
  platform::capture::PulseConnection& sound = *env_.soundServer;
  QPointer<QObject> alive(lifetime_.get());
  AudioSources opened = co_await soundCalls_->run(
      [&sound, system = audioStreamOutput_.get(), mic = microphoneStreamOutput_.get()] {
        return openAudioSources(sound, system, mic);
      });
  if (!alive) co_return RecordingError{RecordingError::Kind::audioSetupFailed};
  systemAudioStream_ = std::move(opened.system);
  avCaptureMicManager_ = std::move(opened.microphone);
  co_return opened.failure;
}

void MacRecorderManager::stopGrabber() {
  if (!grabber_) return;
  grabber_->stop();
  consoleLine(QStringLiteral("🎯 Screen grabber: %1 frames grabbed, %2 delivered, %3 dropped, %4 late, %5 skipped, "
                             "%8 given up for a newer one, %6 buffers, %7 pages first touched by the first grab")
                  .arg(grabber_->framesGrabbed())
                  .arg(grabber_->framesDelivered())
                  .arg(grabber_->framesDropped())
                  .arg(grabber_->framesLate())
                  .arg(grabber_->framesSkipped())
                  .arg(grabber_->buffersMade())
                  .arg(grabber_->firstGrabPageFaults())
                  .arg(grabber_->framesReplaced()));
  if (const QString refusal = grabber_->firstRefusal(); !refusal.isEmpty()) {
    consoleLine(QStringLiteral("⚠️ Screen grabber: the first grab refused: ") + refusal);
  }
  grabber_.reset();
}

void MacRecorderManager::stopSoundSources() {
  if (avCaptureMicManager_) {
    avCaptureMicManager_->stopCapture();
    avCaptureMicManager_.reset();
  }
  if (systemAudioStream_) {
    systemAudioStream_->stop();
    systemAudioStream_.reset();
  }
}

void MacRecorderManager::stopCaptureSources() {
  // After these return no sample reaches the outputs any more.
  stopGrabber();
  stopSoundSources();
}

QCoro::Task<std::chrono::milliseconds> MacRecorderManager::stopCaptureSourcesAtTheFilesEnd() {
  // The screen first: its last grab ends the recording, so it is taken at
  // the stop rather than after the sound has wound down.
  stopGrabber();
  std::chrono::milliseconds waited{0};
  const std::optional<std::int64_t> endNs =
      screenCaptureStreamOutput_ ? screenCaptureStreamOutput_->lastFrameEndNs() : std::nullopt;
  AVCaptureMicrophoneManager* microphone =
      avCaptureMicManager_ && avCaptureMicManager_->isCurrentlyCapturing() ? avCaptureMicManager_.get() : nullptr;
  platform::capture::PulseRecordStream* system =
      systemAudioStream_ && systemAudioStream_->isRunning() ? systemAudioStream_.get() : nullptr;
  if (endNs && (microphone || system)) {
    // The file's picture lasts to the last frame's end, and its sound is
    // recorded as far.
    QPointer<QObject> alive(lifetime_.get());
    auto drain = drainSoundTo(*endNs, microphone, system, kSoundDrainStep, kSoundDrainLimit, lifetime_.get());
    waited = co_await drain;
    if (!alive) co_return waited;
  }
  stopSoundSources();
  co_return waited;
}

void MacRecorderManager::tearDownScreenRecording() {
  stopCaptureSources();
  screenCaptureStreamOutput_.reset();
  audioStreamOutput_.reset();
  microphoneStreamOutput_.reset();
  localWriter_.reset();
}

QCoro::Task<StopRecordingOutcome> MacRecorderManager::stopMacRecording() {
  if (!isRecording_) co_return StopRecordingResult{};
  StopRecordingResult result;
  // The upload that actually ran, not merely the delegate: the app uploads
  // the file itself when this is false.
  result.usedNativeUpload = useNativeUpload_ && chunkedUploadActive_;
  result.nativeUploadFileId = currentNativeUploadFileId();
  isRecording_ = false;
  isStopping_ = true;
  stopStartedAt_ = timing::Clock::current().now();
  // No co_await inside a conditional expression: GCC 12 destroys its temporaries twice.
  StopRecordingOutcome outcome;
  if (audioSessionRecorder_) {
    auto stopAudioOnlyCall = stopAudioOnly(result);
    outcome = co_await stopAudioOnlyCall;
  } else {
    auto stopScreenRecordingCall = stopScreenRecording(result);
    outcome = co_await stopScreenRecordingCall;
  }
  // Back to idle: the encoders, their buffers and the writer's thread go
  // now rather than at the next start, and the heap they used goes back.
  chunkWriter_.reset();
  returnFreedHeap();
  isStopping_ = false;
  for (const std::function<void()>& done : std::exchange(stopWaiters_, {})) done();
  co_return outcome;
}

void MacRecorderManager::whenStopped(std::function<void()> done) {
  if (!isStopping_) {
    done();
    return;
  }
  stopWaiters_.push_back(std::move(done));
}

std::chrono::milliseconds MacRecorderManager::recordedLength() const {
  if (!recordingStartTime_ || (!isRecording_ && !isStopping_)) return std::chrono::milliseconds(0);
  const QDateTime end = isStopping_ ? stopStartedAt_ : timing::Clock::current().now();
  return std::chrono::milliseconds(std::max<qint64>(0, recordingStartTime_->msecsTo(end)));
}

std::uint64_t MacRecorderManager::stopWorkDone() const {
  if (!isStopping_) return 0;
  std::uint64_t work = 0;
  if (localWriter_) work += localWriter_->jobsDone();
  if (stoppingAudio_) work += stoppingAudio_->workDone();
  // What the writers put on disk; the chunk writer's recording file too.
  if (recordingFilePath_) work += std::uint64_t(std::max<qint64>(QFileInfo(*recordingFilePath_).size(), 0));
  return work;
}

bool MacRecorderManager::isStopWriting() const {
  if (!isStopping_) return false;
  return (localWriter_ && localWriter_->isBusy()) || (stoppingAudio_ && stoppingAudio_->isWriting());
}

QCoro::Task<StopRecordingOutcome> MacRecorderManager::stopAudioOnly(StopRecordingResult result) {
  std::unique_ptr<AudioOnlyRecorder> recorder = std::move(audioSessionRecorder_);
  stoppingAudio_ = recorder.get();
  // The mixdown takes about 1.4 s per minute recorded: whoever waits sees how far it is.
  AudioOnlyRecorder* mixing = recorder.get();
  timing::ClockTimer progress = timing::Clock::current().repeating(kStopProgressInterval, [this, mixing] {
    const QVariantMap status = mixing->status();
    if (stopProgress_ && status.value(QStringLiteral("isPostProcessing")).toBool()) {
      stopProgress_(status.value(QStringLiteral("postProcessingProgress")).toDouble());
    }
  });
  auto stopCall = recorder->stop();
  const AudioOnlyStopResult stopped = co_await stopCall;
  progress.cancel();
  stoppingAudio_ = nullptr;
  if (const auto* recording = std::get_if<AudioOnlyRecording>(&stopped)) {
    consoleLine(QStringLiteral("✅ Audio-only recording completed with mixing"));
    result.filePath = recording->filePath;
    co_return result;
  }
  if (const auto* error = std::get_if<AudioOnlyRecorderError>(&stopped)) {
    consoleLine(QStringLiteral("❌ Failed to stop audio recording: ") + error->description());
    if (error->kind == AudioOnlyRecorderError::Kind::chunkUpload) {
      co_return ChunkUploadError{error->underlying, error->localPath};
    }
    // Where the only copy is (the unmixed tracks after a failed mix), under
    // the key the app looks for.
    QVariantMap details;
    if (error->localPath) details.insert(QStringLiteral("localBackupPath"), *error->localPath);
    co_return RecordingError{RecordingError::Kind::underlying, error->description(), details};
  }
  co_return result;
}

QCoro::Task<StopRecordingOutcome> MacRecorderManager::stopScreenRecording(StopRecordingResult result) {
  consoleLine(QStringLiteral("🎯 Stopping screen capture stream..."));
  QPointer<QObject> alive(lifetime_.get());
  auto stopCaptureSourcesAtTheFilesEndCall = stopCaptureSourcesAtTheFilesEnd();
  const std::chrono::milliseconds drained = co_await stopCaptureSourcesAtTheFilesEndCall;
  if (!alive) co_return result;
  consoleLine(QStringLiteral("🎯 Screen capture stream stopped"));
  // The wait for the sound's end counts toward the settling time.
  if (drained < kCaptureSettleTime) {
    auto pause = timing::Clock::current().sleep(kCaptureSettleTime - drained);
    co_await pause;
  }
  if (screenCaptureStreamOutput_) screenCaptureStreamOutput_->finalizeRecording();
  if (audioStreamOutput_) audioStreamOutput_->finalizeRecording();
  if (microphoneStreamOutput_) microphoneStreamOutput_->finalizeRecording();
  consoleLine(QStringLiteral("🎯 Stream outputs finalized"));
  const QString path = recordingFilePath_.value_or(QString());

  if (!chunkWriter_) {
    CallbackResult<LocalFileResult> finished;
    QFuture<LocalFileResult> future = finished.future();
    localWriter_->finish(finished.callback());
    const LocalFileResult file = co_await future;
    tearDownScreenRecording();
    consoleLine(QStringLiteral("📁 Output URL: ") + file.path);
    consoleLine(QStringLiteral("📁 File size: %1 bytes").arg(file.size));
    if (file.error) {
      consoleLine(QStringLiteral("❌ Asset writer finished with error: ") + *file.error);
      co_return RecordingError{RecordingError::Kind::recordingFileFailed, *file.error, fileState(file)};
    }
    consoleLine(QStringLiteral("✅ Asset writer finished successfully with status: completed"));
    result.filePath = path;
    co_return result;
  }

  auto finishChunkWriterCall = finishChunkWriter();
  const std::optional<std::optional<UploadFailure>> finished = co_await finishChunkWriterCall;
  const QString backup = chunkBackupPath(path);
  if (!finished) {
    // The writer is left to finish on its own; whatever it still completes
    // goes on, but the caller learns now where the recording is.
    const std::optional<QString> fileError = chunkWriter_->recordingFileError();
    chunkWriter_.release();
    tearDownScreenRecording();
    const QString survivor = fileError ? backup : path;
    const QString reason = QStringLiteral("the recording did not finish within %1 s")
                               .arg(std::chrono::duration_cast<std::chrono::seconds>(kChunkFinishLimit).count());
    consoleLine(QStringLiteral("❌ Failed to finalize chunked recording: ") + reason);
    co_return ChunkUploadError{reason, survivor};
  }
  const std::optional<UploadFailure>& uploadFailure = *finished;
  const std::optional<QString> fileError = chunkWriter_->recordingFileError();
  tearDownScreenRecording();
  const QFileInfo info(path);
  const LocalFileResult file{path, fileError, info.exists(), info.exists() ? info.size() : 0, 0};
  // Where the recording survives: its own file, else the chunk backup that
  // the same encode wrote.
  const QString survivor = fileError ? backup : path;
  if (uploadFailure) {
    consoleLine(QStringLiteral("❌ Failed to finalize chunked recording: ") + uploadFailure->description);
    co_return ChunkUploadError{uploadFailure->description, survivor};
  }
  if (fileError) {
    // The service has the whole recording; only the local copy is missing.
    consoleLine(QStringLiteral("❌ Recording uploaded, but the recording file failed: ") + *fileError);
    QVariantMap details = fileState(file);
    details.insert(QStringLiteral("localBackupPath"), backup);
    details.insert(QStringLiteral("uploadCompleted"), true);
    co_return RecordingError{RecordingError::Kind::localCopyFailed, *fileError, details};
  }
  consoleLine(QStringLiteral("✅ Chunked recording finalized successfully"));
  result.filePath = path;
  co_return result;
}

QCoro::Task<std::optional<std::optional<UploadFailure>>> MacRecorderManager::finishChunkWriter() {
  // The first of the writer's completion and the limit settles the wait;
  // none: the limit came first.
  using Settled = std::optional<std::optional<UploadFailure>>;
  auto promise = std::make_shared<QPromise<Settled>>();
  promise->start();
  QFuture<Settled> future = promise->future();
  auto settle = [promise](Settled value) {
    if (promise->future().isFinished()) return;
    promise->addResult(std::move(value));
    promise->finish();
  };
  auto abandoned = std::make_shared<bool>(false);
  QPointer<VideoChunkWriter> writer(chunkWriter_.get());
  chunkWriter_->finishRecording([settle, abandoned, writer](const std::optional<UploadFailure>& failure) {
    settle(Settled(failure));
    // A writer given up at the limit goes once it has finished after all.
    if (*abandoned && writer) writer->deleteLater();
  });
  timing::ClockTimer limit = timing::Clock::current().singleShot(kChunkFinishLimit, [settle] { settle(Settled()); });
  const Settled finished = co_await future;
  limit.cancel();
  if (!finished) *abandoned = true;
  co_return finished;
}

double MacRecorderManager::elapsedSeconds() const {
  return double(recordingStartTime_->msecsTo(timing::Clock::current().now())) / 1000.0;
}

QVariantMap MacRecorderManager::getMacRecordingStatus() const {
  const QVariant duration = recordingStartTime_ ? QVariant(elapsedSeconds()) : QVariant(0);
  QVariantMap status{{QStringLiteral("isRecording"), isRecording_},
                     {QStringLiteral("isPaused"), isPaused_},
                     {QStringLiteral("duration"), duration},
                     {QStringLiteral("includeSystemAudio"), includeSystemAudio_},
                     {QStringLiteral("includeMicrophone"), includeMicrophone_}};
  if (!audioSessionRecorder_) return status;
  const QVariantMap own = audioSessionRecorder_->status();
  for (const char* key : {"isRecording", "duration", "includeSystemAudio", "includeMicrophone"}) {
    const QString name = QString::fromLatin1(key);
    if (own.contains(name)) status.insert(name, own.value(name));
  }
  status.insert(QStringLiteral("isPostProcessing"), own.value(QStringLiteral("isPostProcessing"), false));
  status.insert(QStringLiteral("postProcessingProgress"), own.value(QStringLiteral("postProcessingProgress"), 0.0));
  return status;
}

std::variant<SelectedDisplay, RecordingError> MacRecorderManager::selectScreenCaptureContent() {
  consoleLine(QStringLiteral("🎯 selectScreenCaptureContent called - using entire main display"));
  QString error;
  const auto display = env_.firstDisplay(&error);
  if (!display) return RecordingError{RecordingError::Kind::noDisplayFound};
  selectedDisplay_ = display;
  consoleLine(QStringLiteral("🎯 Selected main display for full screen recording: %1").arg(display->displayId));
  return SelectedDisplay{display->displayId};
}

void MacRecorderManager::setSelectedDisplay(std::optional<SelectedDisplay> display) {
  if (!display) {
    selectedDisplay_.reset();
    return;
  }
  // The size comes from the display itself.
  QString error;
  const auto first = env_.firstDisplay(&error);
  if (first && first->displayId == display->displayId) selectedDisplay_ = first;
}

std::optional<QString> MacRecorderManager::currentNativeUploadFileId() const {
  if (!env_.nativeUploadFileId) return std::nullopt;
  return env_.nativeUploadFileId(nativeUploadDelegate_.get());
}

}  // namespace runner

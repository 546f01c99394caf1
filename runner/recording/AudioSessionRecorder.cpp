/*
 * Records system audio and, where there is one, the microphone into a temporary file with a track
 * for each, then mixes them into the final M4A at the stop. start() probes the sound server, opens
 * the track file and the capture side by side, and gives all outputs one common start time. stop()
 * drains and ends the capture, closes the track file, finishes the chunked upload and last runs
 * the mix, so each stage reads what the one before has completed. Calls that block run off the
 * main thread, and the coroutines wait for them. sweepLeftovers() mixes two-track files that an
 * earlier run left behind.
 */
#include "runner/recording/AudioSessionRecorder.h"

#include "runner/backup/FMP4BoxStructure.h"

#include "platform/audio_devices/SoundServerProbe.h"
#include "platform/audio_devices/SoundServerThread.h"
#include "platform/capture/CaptureClock.h"
#include "platform/capture/PulseConnection.h"
#include "platform/capture/PulseRecordStream.h"
#include "platform/media/AudioTrackMixdown.h"
#include "runner/recording/AVCaptureMicrophoneManager.h"
#include "runner/recording/AudioMicrophoneStreamOutput.h"
#include "runner/recording/SoundDrain.h"
#include "runner/recording/AudioOnlyStreamOutput.h"
#include "runner/recording/AudioTrackFileWriter.h"
#include "runner/recording/LeftoverRecordingOffer.h"
#include "runner/recording/RecordingFolder.h"
#include "runner/support/RunnerLog.h"
#include "timing/Clock.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QUuid>

#include <algorithm>

namespace runner {
namespace {

using Kind = AudioOnlyRecorderError::Kind;
using platform::capture::CapturedAudio;

// Pause between stopping the streams and finalizing the outputs in stopAudioCapture().
constexpr std::chrono::milliseconds kCaptureSettleDelay{100};
// The server hands over its last frames about a block and its latency after
// they were captured; a stop waits for them this long at most.
constexpr std::chrono::milliseconds kDrainStep{20};
// With the step above, 50 x 20 ms lets a stop wait for the drain for 1 second at most.
constexpr int kDrainSteps = 50;
// How often the mix's progress is copied to the value that status() reports: ten times a second.
constexpr std::chrono::milliseconds kProgressInterval{100};

AudioOnlyRecorderError error(Kind kind, QString underlying = {}) { return {kind, std::move(underlying), {}, {}}; }

// The cause travels in microphoneError and underlying stays empty, because description() takes the
// text of this kind from the microphone's error first.
AudioOnlyRecorderError microphoneError(AVCaptureMicError failure) {
  AudioOnlyRecorderError result = error(Kind::microphone);
  result.microphoneError = std::move(failure);
  return result;
}

// Format and layout keep the defaults of AudioSampleBuffer, float32 and interleaved, which is why
// the whole block becomes a single plane. The samples are moved, not copied.
AudioSampleBuffer sampleBuffer(CapturedAudio block) {
  AudioSampleBuffer buffer;
  buffer.presentationTimeNs = block.presentationTimeNs;
  buffer.sampleRate = block.sampleRate;
  buffer.channelCount = block.channelCount;
  buffer.frameCount = block.frameCount;
  buffer.planes.push_back(std::move(block.samples));
  return buffer;
}

constexpr auto kTwoTrackPattern = "multitrack_audio_*.m4a";
// The two-track file of a recording that uploads: cut off, its segment
// backup is what the next start rebuilds and uploads.
constexpr auto kUploadingTwoTrackPrefix = "multitrack_audio_uploading_";

// In the runner's private folder: the unmixed tracks are the recording itself.
std::optional<QString> temporaryTwoTrackPath(bool uploads, QString* reason) {
  // Without the folder there is no path at all; start() then refuses with the reason filled in
  // here.
  const std::optional<QString> folder = RecordingFolder::path(reason);
  if (!folder) return std::nullopt;
  // A fresh UUID keeps a new recording from writing over a two-track file still waiting to be
  // swept. Both prefixes match kTwoTrackPattern, so the sweep finds either kind.
  const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  const QString prefix = uploads ? QString::fromLatin1(kUploadingTwoTrackPrefix) : QStringLiteral("multitrack_audio_");
  return QDir(*folder).filePath(prefix + uuid + QStringLiteral(".m4a"));
}

}  // namespace

QStringList AudioSessionRecorder::leftoverTrackFiles() {
  return RecordingFolder::files(QString::fromLatin1(kTwoTrackPattern));
}

// Mixes each left two-track file into offerFolder and returns the paths of those published. An
// input is removed once its mix is published, or when nothing in it is worth mixing; after other
// failures it stays for a later sweep. cancel may be null; it is checked before each file and also
// handed to the mix.
QStringList AudioSessionRecorder::sweepLeftovers(const QStringList& files, const QString& offerFolder,
                                                 const std::atomic<bool>* cancel) {
  QStringList mixed;
  for (const QString& input : files) {
    if (cancel && cancel->load()) break;
    const QFileInfo info(input);
    // isFile() is also true for a link to a file, so links are ruled out on their own: the resize
    // below would otherwise cut the file a link points to.
    if (info.isSymLink() || !info.isFile()) continue;
    // Named after the moment the recording's file was last written, as found.
    const qint64 stamp = info.lastModified().toMSecsSinceEpoch();
    // A whole file goes straight to the mix. One that was cut off is either dropped, when an
    // upload's backup covers it, or shortened to its whole fragments first.
    if (!FMP4BoxStructure::isWholeMovieFile(input)) {
      if (info.fileName().startsWith(QLatin1String(kUploadingTwoTrackPrefix))) {
        // Offered as well, it would reach the library twice.
        consoleLine(QStringLiteral("🧹 Removing an unfinished two-track file of an upload (its backup recovers it): ") +
                    info.fileName());
        QFile::remove(input);
        continue;
      }
      // The length up to the end of the last whole fragment. No value means not even one fragment
      // is complete, so nothing could be mixed from the file.
      const std::optional<qint64> whole = FMP4BoxStructure::wholeFragmentsLength(input);
      if (!whole) {
        consoleLine(QStringLiteral("🧹 Removing a two-track file without a whole fragment: ") + info.fileName());
        QFile::remove(input);
        continue;
      }
      // The fragment the end of the process cut off holds nothing whole.
      if (!QFile::resize(input, *whole)) {
        consoleLine(QStringLiteral("⚠️ Cannot drop the cut-off fragment of %1; kept for the next start").arg(info.fileName()));
        continue;
      }
    }
    // The mix goes to a hidden name first and gets its visible one from publish(), so a
    // half-written mix is never offered as a recording.
    const std::optional<QString> hidden =
        LeftoverRecordingOffer::hiddenPath(offerFolder, QStringLiteral("mixing"), info.completeBaseName(), QStringLiteral("m4a"));
    if (!hidden) continue;
    media::AudioTrackMixdown::Options options;
    // Gains go by track index: system audio is track 0 and the microphone track 1, as the kTrack
    // values of the two outputs say.
    options.gains = {kSystemAudioVolume, kMicrophoneVolume};
    options.cancel = cancel;
    const media::AudioTrackMixdown::Result result = media::AudioTrackMixdown::run(input, *hidden, options);
    // A cancelled mix comes through here too: its partial output is deleted, the input stays, and
    // the loop ends at the next check of cancel.
    if (result.status != media::AudioTrackMixdown::Status::completed) {
      consoleLine(QStringLiteral("⚠️ A left two-track recording could not be mixed, kept for the next start: %1 (%2)")
                      .arg(info.fileName(), result.error));
      QFile::remove(*hidden);
      continue;
    }
    const std::optional<QString> output = LeftoverRecordingOffer::publish(*hidden, offerFolder, stamp, QStringLiteral("m4a"));
    if (!output) {
      consoleLine(QStringLiteral("⚠️ Cannot offer the mixed recording %1").arg(*hidden));
      continue;
    }
    consoleLine(QStringLiteral("✅ A left two-track recording was mixed into ") + *output);
    // Only now, with the mix published, is the unmixed input no longer needed.
    QFile::remove(input);
    mixed << *output;
  }
  return mixed;
}

AudioSessionRecorder::AudioSessionRecorder(platform::capture::PulseConnection& connection,
                                           UploadNotificationCenter& notifications,
                                           AudioChunkWriter::BackupFactory makeBackup, QObject* parent)
    : QObject(parent),
      connection_(connection),
      notifications_(notifications),
      makeBackup_(std::move(makeBackup)),
      soundCalls_(std::make_unique<platform::audio_devices::SoundServerCalls>(connection)) {}

AudioSessionRecorder::~AudioSessionRecorder() {
  // A start still opening the capture stops first: it fills the members below.
  soundCalls_->cancelAll();
  // Capture first: no buffer may reach an output that is going away.
  if (avCaptureMicManager_) avCaptureMicManager_->stopCapture();
  if (systemAudioStream_) systemAudioStream_->stop();
}

// Duration is in seconds since recordingStartTime_: 12500 ms gives 12.5. It is 0 as long as no
// start has got far enough to set that time.
QVariantMap AudioSessionRecorder::status() const {
  QVariantMap map;
  map.insert(QStringLiteral("isRecording"), isRecording_);
  if (recordingStartTime_) {
    map.insert(QStringLiteral("duration"),
               double(recordingStartTime_->msecsTo(timing::Clock::current().now())) / 1000.0);
  } else {
    map.insert(QStringLiteral("duration"), 0);
  }
  map.insert(QStringLiteral("includeSystemAudio"), includeSystemAudio_);
  map.insert(QStringLiteral("includeMicrophone"), includeMicrophone_);
  map.insert(QStringLiteral("isPostProcessing"), isPostProcessing_.load());
  map.insert(QStringLiteral("postProcessingProgress"), postProcessingProgress_.load());
  return map;
}

// Takes effect once per recording: the first call with a track file sets the flag and later ones
// return at once. The time is only logged, in seconds, so 1500000000 ns shows as 1.5. The lock
// makes check and set one step for callers on different threads.
void AudioSessionRecorder::startAssetWriterSessionIfNeeded(std::int64_t sourceTimeNs) {
  std::lock_guard guard(lock_);
  if (assetWriterSessionStarted_ || !assetWriter_) return;
  assetWriterSessionStarted_ = true;
  consoleLine(QStringLiteral("🎯 AudioSessionRecorder: AssetWriter session started at source time: ") +
              QString::number(double(sourceTimeNs) / 1e9));
}

bool AudioSessionRecorder::isAssetWriterSessionStarted() const {
  std::lock_guard guard(lock_);
  return assetWriterSessionStarted_;
}

// Returns no value on success, otherwise the reason. The cheap refusals come first, before
// anything is opened; after that both the file and the capture must succeed, or everything made
// here is released again.
QCoro::Task<std::optional<AudioOnlyRecorderError>> AudioSessionRecorder::start(AudioOnlyRecorderConfig config) {
  // isRecording_ turns true only at the very end, so starting_ is what refuses a second start
  // while this one is suspended at a co_await.
  if (isRecording_ || starting_) co_return error(Kind::alreadyRecording);
  consoleLine(QStringLiteral("🎯 AudioSessionRecorder: Starting audio-only recording"));
  // The mix is written there only at the stop: a path that cannot take it
  // is refused now, not after the whole recording.
  const QFileInfo finalFile(config.filePath);
  if (config.filePath.isEmpty()) co_return error(Kind::fileCreationFailed, QStringLiteral("no file path given"));
  if (!finalFile.absoluteDir().exists()) {
    co_return error(Kind::fileCreationFailed, QStringLiteral("the folder %1 does not exist").arg(finalFile.absolutePath()));
  }
  QString folderError;
  // The name records whether an upload delegate was given; sweepLeftovers() later decides by that
  // prefix whether a cut-off file is mixed or removed.
  tempMultiTrackPath_ = temporaryTwoTrackPath(config.uploadDelegate != nullptr, &folderError);
  if (!tempMultiTrackPath_) co_return error(Kind::fileCreationFailed, folderError);
  // A machine without an input records its system audio alone, on one
  // track; a sound server that does not answer fails the start now rather
  // than after one more time-out. Every sound server call runs off this
  // thread: one that hangs waits out its time-out there.
  starting_ = true;
  platform::capture::PulseConnection& connection = connection_;
  // The recorder may be destroyed while this coroutine is suspended. The pointer is then null, so
  // it is tested after each co_await before a member is touched.
  const QPointer<AudioSessionRecorder> alive(this);
  // Captures the connection and not this, so the probe on the other thread reads no member of the
  // recorder.
  const auto [microphone, probeError] = co_await soundCalls_->run([&connection] {
    QString probeError;
    const bool found = connection.microphoneSource(&probeError).has_value();
    return std::pair{found, probeError};
  });
  if (!alive) co_return error(Kind::captureFailed);
  // An empty error with no source found is the normal case of a machine without a microphone. Only
  // a filled one means the server failed.
  if (!probeError.isEmpty()) {
    starting_ = false;
    co_return error(Kind::captureFailed, platform::audio_devices::soundServerFailure(probeError));
  }
  // Settled before the file and the capture are set up, since the number of tracks, the chunk
  // writer's sources and the outputs created all follow from it.
  includeMicrophone_ = microphone;
  if (!includeMicrophone_) {
    consoleLine(QStringLiteral("🎤 AudioSessionRecorder: No microphone found: recording the system audio alone"));
  }
  finalOutputPath_ = config.filePath;
  recordingStartTime_ = timing::Clock::current().now();
  {
    std::lock_guard guard(lock_);
    assetWriterSessionStarted_ = false;
  }
  if (config.teamId && config.folderId && config.fileName) {
    AudioChunkWriter::Config chunk;
    chunk.chunkDuration = AudioChunkWriter::kSegmentInterval;
    chunk.teamId = *config.teamId;
    chunk.folderId = *config.folderId;
    chunk.fileName = *config.fileName;
    chunk.contentType = QStringLiteral("audio/x-m4a");
    // Tells the chunk writer whether microphone buffers will come as well as system audio.
    chunk.hasMicrophone = includeMicrophone_;
    chunkWriter_ = std::make_unique<AudioChunkWriter>(std::move(chunk), notifications_, makeBackup_);
    if (config.uploadDelegate) {
      chunkWriter_->setUploadDelegate(config.uploadDelegate);
      consoleLine(QStringLiteral("✅ AudioSessionRecorder: Chunked upload enabled with native delegate"));
    } else {
      consoleLine(QStringLiteral("⚠️ AudioSessionRecorder: Chunked upload configured but no delegate available"));
    }
  }
  // The track file's encoders take seconds to open on a busy machine: they
  // open on the writer's worker while the capture starts off this thread,
  // so a server that hangs at its streams waits out one time-out, not the
  // opening and then the time-out.
  const QFuture<bool> opened = startAudioOnlyRecording(*tempMultiTrackPath_);
  // Runs on the sound server thread and fills members such as the outputs and streams. The main
  // thread leaves those alone until this returns, and the destructor calls cancelAll() first for
  // the same reason.
  auto failure = co_await soundCalls_->run([this] { return startAudioOnlyCapture(); });
  if (!alive) co_return error(Kind::captureFailed);
  // The opening ends either way before the file is kept or removed.
  const bool fileOpened = co_await opened;
  if (!alive) co_return error(Kind::captureFailed);
  // A file that did not open replaces a capture failure: when both fail, the caller hears about
  // the file.
  if (!fileOpened) failure = error(Kind::fileCreationFailed);
  starting_ = false;
  if (failure) {
    // Nothing was recorded: let go of what the start made, and its empty file.
    releaseCapture();
    // Goes after the capture has stopped, because the stream callbacks feed outputs that hold a
    // reference to this writer.
    assetWriter_.reset();
    chunkWriter_.reset();
    QFile::remove(*tempMultiTrackPath_);
    co_return failure;
  }
  // The recording starts now, when the start answers: each track measures
  // its time from here, so the file lasts as long as the recording shown,
  // not the track file's opening longer.
  const std::int64_t startNs = platform::capture::captureClockNowNs();
  // The chunk writer gets its time base before the outputs open, since an open output may pass it
  // a buffer at once. All three share startNs, which keeps the tracks and the uploaded parts
  // aligned.
  if (chunkWriter_) chunkWriter_->setTimeBase(startNs);
  audioStreamOutput_->startSession(startNs);
  if (microphoneStreamOutput_) microphoneStreamOutput_->startSession(startNs);
  isRecording_ = true;
  co_return std::nullopt;
}

QFuture<bool> AudioSessionRecorder::startAudioOnlyRecording(const QString& path) {
  consoleLine(QStringLiteral("🎯 AudioSessionRecorder: Setting up audio-only recording"));
  // A single track when there is no microphone, so the file has no track that would stay silent
  // throughout.
  const int tracks = includeMicrophone_ ? AudioTrackFileWriter::kMaxTrackCount : 1;
  assetWriter_ = std::make_unique<AudioTrackFileWriter>(path, tracks, beforeEachBlock_);
  return assetWriter_->start();
}

// Builds the outputs, then starts the microphone and the system audio, and returns the first
// failure. It may leave some members set when it fails; start() cleans up through
// releaseCapture().
std::optional<AudioOnlyRecorderError> AudioSessionRecorder::startAudioOnlyCapture() {
  consoleLine(QStringLiteral("🎯 AudioSessionRecorder: Starting audio-only capture"));
  // The outputs take nothing until the session starts (startSession), once
  // the track file is open and the start answers.
  audioStreamOutput_ = std::make_unique<AudioOnlyStreamOutput>(*assetWriter_, *this);
  consoleLine(QStringLiteral("🔊 AudioSessionRecorder: Created system audio stream output"));
  if (includeMicrophone_) {
    microphoneStreamOutput_ = std::make_unique<AudioMicrophoneStreamOutput>(*assetWriter_, *this);
    consoleLine(QStringLiteral("🎤 AudioSessionRecorder: Created microphone stream output"));
    // The microphone first: a server that cannot give it fails the start
    // with the microphone's own reason rather than the system audio's.
    if (auto failure = startAVCaptureMicrophoneFallback()) return failure;
  }
  QString reason;
  // The system audio is recorded from the monitor source of the default output, so its name has to
  // be asked for first.
  const auto defaults = connection_.serverDefaults(&reason);
  if (!defaults) return error(Kind::captureFailed, QStringLiteral("Cannot reach the sound server: ") + reason);
  if (defaults->defaultSinkMonitor.isEmpty()) {
    // Nothing at all to record: the missing microphone is what the user can fix.
    if (!includeMicrophone_) return microphoneError({AVCaptureMicError::Kind::noMicrophoneDevice, {}});
    return error(Kind::captureFailed, QStringLiteral("No system audio output to record"));
  }
  systemAudioStream_ = std::make_unique<platform::capture::PulseRecordStream>(connection_, QStringLiteral("System Audio"));
  // The callback below keeps this bare pointer, so the output must outlive the stream: wherever
  // the output is dropped, the stream has to be stopped before.
  AudioOnlyStreamOutput* output = audioStreamOutput_.get();
  consoleLine(QStringLiteral("🎯 AudioSessionRecorder: Starting audio-only capture..."));
  if (const auto failure = systemAudioStream_->start(
          defaults->defaultSinkMonitor, [output](CapturedAudio block) { output->stream(sampleBuffer(std::move(block))); })) {
    return error(Kind::captureFailed, failure->detail);
  }
  consoleLine(QStringLiteral("🎯 AudioSessionRecorder: Audio capture stream started"));
  consoleLine(QStringLiteral("🎯 AudioSessionRecorder: Audio-only capture started successfully"));
  return std::nullopt;
}

// Starts the microphone and routes its buffers to the output, which must already exist. The
// callback is set before startCapture(), so the first buffer already has a receiver.
std::optional<AudioOnlyRecorderError> AudioSessionRecorder::startAVCaptureMicrophoneFallback() {
  consoleLine(QStringLiteral("🎤 AudioSessionRecorder: Starting capture-session microphone"));
  avCaptureMicManager_ = std::make_unique<AVCaptureMicrophoneManager>(connection_);
  AudioMicrophoneStreamOutput* output = microphoneStreamOutput_.get();
  avCaptureMicManager_->setOnSampleBuffer([output](const AudioSampleBuffer& buffer) { output->handleAVCaptureSample(buffer); });
  if (const auto failure = avCaptureMicManager_->startCapture()) return microphoneError(*failure);
  consoleLine(QStringLiteral("🎤 AudioSessionRecorder: Capture-session microphone started successfully"));
  return std::nullopt;
}

// Each source is stopped before it is destroyed. The null checks let this run after a start that
// failed partway, when only one of them or neither was made.
void AudioSessionRecorder::releaseCapture() {
  if (avCaptureMicManager_) avCaptureMicManager_->stopCapture();
  avCaptureMicManager_.reset();
  if (systemAudioStream_) systemAudioStream_->stop();
  systemAudioStream_.reset();
}

// Gives monostate when nothing was recording, the finished file, or an error. An upload that
// failed does not end the stop: the mix still runs, so the recording exists locally before the
// failure is reported.
QCoro::Task<AudioOnlyStopResult> AudioSessionRecorder::stop() {
  if (!isRecording_) co_return AudioOnlyStopResult{std::monostate{}};
  // Cleared before the first co_await, so a second stop() during this one finds nothing to stop.
  isRecording_ = false;
  auto stopAudioCaptureCall = stopAudioCapture();
  co_await stopAudioCaptureCall;

  std::optional<UploadFailure> uploadFailure;
  if (chunkWriter_) {
    auto finishChunkWriterCall = finishChunkWriter();
    uploadFailure = co_await finishChunkWriterCall;
    if (uploadFailure) {
      consoleLine(QStringLiteral("❌ AudioSessionRecorder: Failed to finalize chunked upload: ") +
                  uploadFailure->description);
    } else {
      consoleLine(QStringLiteral("✅ AudioSessionRecorder: Chunked upload finalized"));
    }
    chunkWriter_.reset();
  }

  // Copied because the member is cleared in the failure branch before the path is put into the
  // error.
  const std::optional<QString> twoTrackPath = tempMultiTrackPath_;
  if (const auto mixFailure = co_await mixAudioTracksToSingleFile()) {
    consoleLine(QStringLiteral("❌ AudioSessionRecorder: Post-processing failed: ") + *mixFailure);
    tempMultiTrackPath_.reset();
    AudioOnlyRecorderError result = error(Kind::postProcessingFailed);
    // The unmixed recording is the only copy left: keep it and name it.
    if (twoTrackPath && QFileInfo::exists(*twoTrackPath)) result.localPath = *twoTrackPath;
    co_return AudioOnlyStopResult{result};
  }
  consoleLine(QStringLiteral("✅ AudioSessionRecorder: Post-processing completed successfully"));
  if (uploadFailure) {
    AudioOnlyRecorderError result = error(Kind::chunkUpload, uploadFailure->description);
    // The mix succeeded at this point, so the final file is complete and is the copy to point the
    // user to.
    result.localPath = finalOutputPath_;
    co_return AudioOnlyStopResult{result};
  }
  co_return AudioOnlyStopResult{AudioOnlyRecording{*finalOutputPath_}};
}

// A sum that only serves to show movement; its parts have different units. With 40 jobs done,
// progress 0.5, a two-track file of 3000000 bytes and no final file yet, it gives 40 + 500000 +
// 3000000 + 0 = 3500040. A path that is unset or has no file counts as 0.
std::uint64_t AudioSessionRecorder::workDone() const {
  const auto sizeOf = [](const std::optional<QString>& path) {
    return path ? std::uint64_t(std::max<qint64>(QFileInfo(*path).size(), 0)) : 0;
  };
  const std::uint64_t blocks = assetWriter_ ? assetWriter_->jobsDone() : 0;
  const auto mixed = std::uint64_t(double(postProcessingProgress_.load()) * 1e6);
  return blocks + mixed + sizeOf(tempMultiTrackPath_) + sizeOf(finalOutputPath_);
}

// Covers both stages that write files: the track writer while it is busy, and the mix, during
// which the track writer is already gone.
bool AudioSessionRecorder::isWriting() const {
  return (assetWriter_ && assetWriter_->isBusy()) || isPostProcessing_.load();
}

QCoro::Task<> AudioSessionRecorder::stopAudioCapture() {
  consoleLine(QStringLiteral("🎯 AudioSessionRecorder: Stopping audio capture..."));
  // What was captured up to now is the recording's, also what the server
  // still holds.
  const std::int64_t endNs = platform::capture::captureClockNowNs();
  // A source that is not running is passed to the drain as null.
  AVCaptureMicrophoneManager* microphone =
      avCaptureMicManager_ && avCaptureMicManager_->isCurrentlyCapturing() ? avCaptureMicManager_.get() : nullptr;
  platform::capture::PulseRecordStream* system =
      systemAudioStream_ && systemAudioStream_->isRunning() ? systemAudioStream_.get() : nullptr;
  auto drain = drainSoundTo(endNs, microphone, system, kDrainStep, kDrainStep * kDrainSteps);
  co_await drain;
  // Asked again after the drain, because the microphone may have stopped by itself during that
  // wait.
  if (avCaptureMicManager_ && avCaptureMicManager_->isCurrentlyCapturing()) {
    avCaptureMicManager_->stopCapture();
    avCaptureMicManager_.reset();
    consoleLine(QStringLiteral("🎯 AudioSessionRecorder: Capture-session microphone stopped"));
  }
  if (systemAudioStream_) systemAudioStream_->stop();
  consoleLine(QStringLiteral("🎯 AudioSessionRecorder: Audio capture stream stopped"));
  auto pause = timing::Clock::current().sleep(kCaptureSettleDelay);
  co_await pause;
  // Both outputs are finalized after the streams have stopped and before the track file is closed,
  // while the writer they refer to still exists.
  if (audioStreamOutput_) audioStreamOutput_->finalizeRecording();
  if (microphoneStreamOutput_) microphoneStreamOutput_->finalizeRecording();
  consoleLine(QStringLiteral("🎯 AudioSessionRecorder: Stream outputs finalized"));
  auto finishAssetWriterCall = finishAssetWriter();
  co_await finishAssetWriterCall;
  // The stream goes before the output, as its callback holds a bare pointer to it.
  systemAudioStream_.reset();
  audioStreamOutput_.reset();
  microphoneStreamOutput_.reset();
}

// Closes the track file. A failure is only logged and not returned: stop() goes on, and the mix
// finds out whether the file can be used.
QCoro::Task<> AudioSessionRecorder::finishAssetWriter() {
  if (!assetWriter_) co_return;
  consoleLine(QStringLiteral("🎯 AudioSessionRecorder: Finishing asset writer - status: ") +
              QString::number(int(assetWriter_->status())));
  consoleLine(QStringLiteral("🎯 AudioSessionRecorder: Marked audio inputs as finished"));
  auto finishCall = assetWriter_->finish();
  const QString failure = co_await finishCall;
  if (failure.isEmpty()) {
    consoleLine(QStringLiteral("✅ AudioSessionRecorder: Asset writer finished successfully"));
  } else {
    consoleLine(QStringLiteral("❌ AudioSessionRecorder: Asset writer finished with error: ") + failure);
  }
  // From here on workDone() counts no jobs and isWriting() depends on the mix alone.
  assetWriter_.reset();
}

// Turns the chunk writer's callback into something a coroutine can await. An empty result means
// the upload was completed.
QCoro::Task<std::optional<UploadFailure>> AudioSessionRecorder::finishChunkWriter() {
  // QPromise can be moved but not copied. Sharing it lets the callback be copied and keeps the
  // promise alive until the callback has run.
  auto promise = std::make_shared<QPromise<std::optional<UploadFailure>>>();
  QFuture<std::optional<UploadFailure>> future = promise->future();
  promise->start();
  chunkWriter_->finishRecording([promise](const std::optional<UploadFailure>& failure) {
    promise->addResult(failure);
    promise->finish();
  });
  co_return co_await future;
}

QCoro::Task<std::optional<QString>> AudioSessionRecorder::mixAudioTracksToSingleFile() {
  if (!tempMultiTrackPath_ || !finalOutputPath_) co_return QStringLiteral("no recording files");
  isPostProcessing_ = true;
  postProcessingProgress_ = 0.0f;
  const QString input = *tempMultiTrackPath_;
  const QString output = *finalOutputPath_;
  if (!QFile::exists(input)) {
    consoleLine(QStringLiteral("❌ AudioSessionRecorder: Temp file does not exist"));
    co_return QStringLiteral("the two-track file does not exist");
  }
  postProcessingProgress_ = 0.3f;
  // An older file at the final path is removed before the mix; if it cannot be, the mix does not
  // start and the two-track file stays.
  if (QFile::exists(output) && !QFile::remove(output)) co_return QStringLiteral("cannot replace %1").arg(output);
  postProcessingProgress_ = 0.5f;

  // The mix blocks for its whole length: a worker runs it while the main
  // thread polls its progress.
  auto exportProgress = std::make_shared<std::atomic<double>>(0.0);
  QPromise<media::AudioTrackMixdown::Result> promise;
  QFuture<media::AudioTrackMixdown::Result> future = promise.future();
  // The worker gets its own copies of the paths and shares only the progress value, so it touches
  // no member of the recorder. The lambda is mutable because it has to change the promise it owns.
  QThread* worker = QThread::create([promise = std::move(promise), input, output, exportProgress]() mutable {
    promise.start();
    media::AudioTrackMixdown::Options options;
    options.gains = {kSystemAudioVolume, kMicrophoneVolume};
    options.progress = [exportProgress](double fraction) { exportProgress->store(fraction); };
    promise.addResult(media::AudioTrackMixdown::run(input, output, options));
    promise.finish();
  });
  worker->setObjectName(QStringLiteral("com.vantrel.audio.mixdown"));
  // The thread object has no parent and deletes itself once it has finished.
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  timing::ClockTimer progressTimer = timing::Clock::current().repeating(kProgressInterval, [this, exportProgress] {
    // Maps the mix's own 0 to 1 onto the range 0.5 to 0.9: a quarter done shows as 0.5 + 0.4 x
    // 0.25 = 0.6.
    postProcessingProgress_ = float(0.5 + 0.4 * exportProgress->load());
  });
  worker->start();
  const media::AudioTrackMixdown::Result result = co_await future;
  // Cancelled before the next value is set, so that no later tick puts an older progress back.
  progressTimer.cancel();
  postProcessingProgress_ = 0.9f;

  if (result.trackCount > 0) {
    consoleLine(QStringLiteral("🎯 AudioSessionRecorder: Found %1 audio tracks to mix").arg(result.trackCount));
  }
  // A track that could not be used does not by itself fail the mix; the status below decides.
  for (const auto& [index, reason] : result.skippedTracks) {
    consoleLine(QStringLiteral("⚠️ AudioSessionRecorder: Failed to insert track %1: %2").arg(index).arg(reason));
  }
  switch (result.status) {
    case media::AudioTrackMixdown::Status::completed:
      consoleLine(QStringLiteral("✅ AudioSessionRecorder: Successfully mixed tracks to single file"));
      // The two-track file is deleted only after a completed mix. In the other cases it stays, and
      // stop() names it in the error as the surviving copy.
      QFile::remove(input);
      tempMultiTrackPath_.reset();
      postProcessingProgress_ = 1.0f;
      isPostProcessing_ = false;
      co_return std::nullopt;
    case media::AudioTrackMixdown::Status::cancelled:
      consoleLine(QStringLiteral("❌ AudioSessionRecorder: Export was cancelled"));
      co_return QStringLiteral("the mix was cancelled");
    case media::AudioTrackMixdown::Status::failed:
      break;
  }
  // Only changes what is logged: a file without audio tracks is told apart from a mix that broke
  // off. The caller gets result.error either way.
  if (result.trackCount == 0) {
    consoleLine(QStringLiteral("❌ AudioSessionRecorder: No audio tracks found in asset"));
  } else {
    consoleLine(QStringLiteral("❌ AudioSessionRecorder: Export failed: ") + result.error);
  }
  co_return result.error;
}

}  // namespace runner

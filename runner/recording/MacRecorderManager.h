#pragma once

#include "platform/capture/ScreenGrabber.h"
#include "runner/recording/Recorder.h"
#include "runner/recording/RecordingTimeline.h"
#include "runner/recording/VideoChunkWriter.h"
#include "runner/upload/MacUploadSourceType.h"

#include <QDateTime>
#include <QObject>
#include <QSizeF>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::capture {
class PulseConnection;
class PulseRecordStream;
}  // namespace platform::capture

namespace platform::audio_devices {
class SoundServerCalls;
}

namespace runner {

class AVCaptureMicrophoneManager;
class AudioOnlyRecorder;
class AudioStreamOutput;
class LocalRecordingWriter;
class ScreenCaptureStreamOutput;
class UploadNotificationCenter;

// The native recorder: one per process, made by the composition root. A
// screen recording grabs the first display, system audio and microphone into
// a local MP4 and, when a chunked upload is set up, feeds the video chunk
// writer, whose one encode then writes the local file, the live upload's
// parts and the chunk backup. Audio recordings go to the audio-only recorder.
//
// Threads: every call on the main thread; the tasks resume there. Capture
// runs on the grabber's and the sound server's threads, encoding on the
// writers' workers.
class MacRecorderManager : public Recorder {
 public:
  struct Environment {
    // Null: recordings capture no audio (a machine without a sound server).
    platform::capture::PulseConnection* soundServer = nullptr;
    UploadNotificationCenter* notifications = nullptr;
    // The runner's API client holds a base URL and a token.
    std::function<bool()> isApiConfigured;
    std::function<std::shared_ptr<ChunkUploadDelegate>(MacUploadSourceType, std::optional<QString> tempFileId)>
        makeNativeUploadDelegate;
    // The service's file id of the delegate's upload session (or the active
    // session's when the delegate has none).
    std::function<std::optional<QString>(const ChunkUploadDelegate* delegate)> nativeUploadFileId;
    std::function<std::unique_ptr<AudioOnlyRecorder>()> makeAudioOnlyRecorder;
    std::function<std::optional<platform::capture::CaptureDisplay>(QString* error)> firstDisplay;
    VideoChunkWriter::BackupFactory makeBackup;
    // Runs on the local file's worker before each picture is encoded (tests: a slow encoder).
    std::function<void()> beforeEachPicture;
  };

  // How long a stop waits for the chunk writer (final segment, last part,
  // completion of the upload) before it fails with where the recording is.
  static constexpr std::chrono::milliseconds kChunkFinishLimit{30'000};

  explicit MacRecorderManager(Environment environment);
  ~MacRecorderManager() override;

  bool isRecording() const override { return isRecording_; }
  bool isStopping() const override { return isStopping_; }
  void whenStopped(std::function<void()> done) override;
  std::chrono::milliseconds recordedLength() const override;
  std::uint64_t stopWorkDone() const override;
  bool isStopWriting() const override;
  void setStopProgressObserver(std::function<void(double)> observer) override { stopProgress_ = std::move(observer); }
  // How often a stop's mixdown progress is told.
  static constexpr std::chrono::milliseconds kStopProgressInterval{250};
  QCoro::Task<std::optional<RecordingError>> startMacRecording(RecordingStartRequest request) override;
  QCoro::Task<StopRecordingOutcome> stopMacRecording() override;
  QVariantMap getMacRecordingStatus() const override;
  std::variant<SelectedDisplay, RecordingError> selectScreenCaptureContent() override;
  void setSelectedDisplay(std::optional<SelectedDisplay> display) override;
  std::optional<QString> currentNativeUploadFileId() const override;
  bool isPaused() const override { return isPaused_; }
  void setPaused(bool paused) override { isPaused_ = paused; }

  // Read by tests and the status.
  QSizeF outputResolution() const { return outputResolution_; }
  QString recordingMode() const { return recordingMode_; }
  bool hasChunkWriter() const { return chunkWriter_ != nullptr; }
  bool usesNativeUploadDelegate() const { return useNativeUpload_; }
  // The timeline's zero is set: a first video frame was accepted.
  bool hasFirstVideoFrame() const { return timeline_.baseTime().has_value(); }
  // "<name>_chunk_backup.<ext>" beside the local file.
  static QString chunkBackupPath(const QString& filePath);

 private:
  QCoro::Task<std::optional<RecordingError>> startAudioOnly(const RecordingStartRequest& request);
  // The writer and the outputs, nothing started: the sound sources open next.
  std::optional<RecordingError> prepareScreenRecording();
  // Opens the encoders, starts the grabber and then the session.
  QCoro::Task<std::optional<RecordingError>> startScreenPicture();
  std::optional<RecordingError> startCaptureSources();
  platform::capture::ScreenGrabber::Config grabConfig() const;
  void startScreenSession();
  // The screen recording's sound, opened off the main thread once the
  // picture runs. A failure leaves what did start in `opened`, for the teardown.
  struct AudioSources {
    std::unique_ptr<platform::capture::PulseRecordStream> system;
    std::unique_ptr<AVCaptureMicrophoneManager> microphone;
    std::optional<RecordingError> failure;
  };
  static AudioSources openAudioSources(platform::capture::PulseConnection& sound, AudioStreamOutput* system,
                                       AudioStreamOutput* mic);
  QCoro::Task<std::optional<RecordingError>> startScreenAudioSources();
  void setupChunkedRecording(const QString& teamId, const QString& folderId, const QString& fileName);
  void stopGrabber();
  void stopSoundSources();
  // At once (a teardown).
  void stopCaptureSources();
  // The screen, then the sound once it has reached the file's end (or a
  // second passed); how long the sound was waited for.
  QCoro::Task<std::chrono::milliseconds> stopCaptureSourcesAtTheFilesEnd();
  void tearDownScreenRecording();
  QCoro::Task<StopRecordingOutcome> stopScreenRecording(StopRecordingResult result);
  QCoro::Task<StopRecordingOutcome> stopAudioOnly(StopRecordingResult result);
  // The chunk writer's finish, or none when kChunkFinishLimit passed first.
  QCoro::Task<std::optional<std::optional<UploadFailure>>> finishChunkWriter();
  double elapsedSeconds() const;

  Environment env_;
  bool isRecording_ = false;
  bool isStarting_ = false;
  // From a stop's start until its result: the writers are still finishing.
  bool isStopping_ = false;
  QDateTime stopStartedAt_;
  std::vector<std::function<void()>> stopWaiters_;  // told when the stop under way ends
  std::function<void(double)> stopProgress_;
  bool isPaused_ = false;
  std::optional<QDateTime> recordingStartTime_;
  std::optional<QString> recordingFilePath_;
  bool includeSystemAudio_ = true;
  bool includeMicrophone_ = true;
  QString audioQuality_ = QStringLiteral("high");
  QString recordingMode_ = QStringLiteral("system_audio_with_mic");
  std::optional<platform::capture::CaptureDisplay> selectedDisplay_;
  QSizeF outputResolution_{1920, 1080};
  std::shared_ptr<ChunkUploadDelegate> nativeUploadDelegate_;
  bool useNativeUpload_ = false;
  // The upload that actually runs: a chunk writer or the audio recorder's own.
  bool chunkedUploadActive_ = false;

  RecordingTimeline timeline_;
  std::unique_ptr<VideoChunkWriter> chunkWriter_;
  std::unique_ptr<LocalRecordingWriter> localWriter_;
  std::unique_ptr<ScreenCaptureStreamOutput> screenCaptureStreamOutput_;
  std::unique_ptr<AudioStreamOutput> audioStreamOutput_;
  std::unique_ptr<AudioStreamOutput> microphoneStreamOutput_;
  std::unique_ptr<platform::capture::ScreenGrabber> grabber_;
  std::unique_ptr<platform::capture::PulseRecordStream> systemAudioStream_;
  std::unique_ptr<AVCaptureMicrophoneManager> avCaptureMicManager_;
  std::unique_ptr<AudioOnlyRecorder> audioSessionRecorder_;
  // The audio recorder while its stop runs (the stop holds it).
  const AudioOnlyRecorder* stoppingAudio_ = nullptr;
  // Last: a start's sound server work still running when the manager goes
  // ends before the outputs and streams it uses do.
  std::unique_ptr<platform::audio_devices::SoundServerCalls> soundCalls_;
  // Gone with the manager: a start resumed after it sees that.
  std::unique_ptr<QObject> lifetime_ = std::make_unique<QObject>();
};

}  // namespace runner

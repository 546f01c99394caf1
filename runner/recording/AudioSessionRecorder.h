#pragma once

#include "runner/recording/AudioChunkWriter.h"
#include "runner/recording/AudioOnlyRecorder.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::capture {
class PulseConnection;
class PulseRecordStream;
}  // namespace platform::capture

namespace platform::audio_devices {
class SoundServerCalls;
}

namespace runner {

class AVCaptureMicrophoneManager;
class AudioMicrophoneStreamOutput;
class AudioOnlyStreamOutput;
class AudioTrackFileWriter;
class UploadNotificationCenter;

// One audio-only recording: the system audio (monitor of the default output)
// and the default microphone, each written at its distance from the
// recording's start (silence until its first buffer) onto its track of a
// two-track M4A file in the runner's private recording folder,
// and after stop mixed into one track (system 1.0, microphone 2.5, clamped)
// at the path given to start, whose folder must exist at the start. On a
// machine without a microphone the file holds the system audio alone, on
// one track, and the same stop makes the file at the path given to start.
// With an upload delegate and ids, an AudioChunkWriter uploads the live mix
// in parts while it records. Nothing is lost: when the mixdown fails the
// two-track file stays and the error names it; when the upload fails the
// mixed file stays and the error names it.
//
// Threads: start, stop, status on the main thread (tasks resume there).
// The start's sound server calls and the track file's opening run side by
// side on threads of their own while it waits, so neither a server that
// hangs nor a busy machine holds the main thread, and their waits do not add
// up. Capture buffers arrive on the sound server connection's thread; the
// mixdown runs on a worker of its own and its progress is polled through
// status() (a 0.1 s timer on the main thread).
class AudioSessionRecorder : public QObject, public AudioOnlyRecorder {
  Q_OBJECT

 public:
  static constexpr float kSystemAudioVolume = 1.0f;
  static constexpr float kMicrophoneVolume = 2.5f;

  AudioSessionRecorder(platform::capture::PulseConnection& connection, UploadNotificationCenter& notifications,
                       AudioChunkWriter::BackupFactory makeBackup = {}, QObject* parent = nullptr);
  ~AudioSessionRecorder() override;

  QCoro::Task<std::optional<AudioOnlyRecorderError>> start(AudioOnlyRecorderConfig config) override;
  QCoro::Task<AudioOnlyStopResult> stop() override;
  QVariantMap status() const override;
  bool isRecording() const override { return isRecording_; }
  // Blocks encoded, the files' sizes and the mixdown's progress.
  std::uint64_t workDone() const override;
  // The track file's worker is in the middle of a job, or the mixdown runs.
  bool isWriting() const override;
  // Runs on the track file's worker before each block is encoded (tests: a
  // slow encoder); for the recordings started from now on.
  void setBeforeEachBlock(std::function<void()> hook) { beforeEachBlock_ = std::move(hook); }

  // The multi-track file of the running recording (empty once it is gone).
  QString temporaryFilePath() const { return tempMultiTrackPath_.value_or(QString()); }

  // Two-track files an earlier run left in the recording folder (a kill, or
  // a quit during the mixdown), as found now: files made later are not in it.
  static QStringList leftoverTrackFiles();
  // Each whole leftover is mixed down into "meeting_recording_<ms>.m4a" in
  // `offerFolder` (the app's temporary folder, whose leftovers the app
  // offers), written under a hidden name and renamed once whole, and then
  // removed. One its writer never finished (a kill, a quit that gave up on
  // the stop) is mixed as far as its whole fragments go; one without a
  // whole fragment holds nothing playable and is removed; one whose mixdown
  // fails stays for the next start. An unfinished one of a recording that
  // uploaded is removed: its segment backup is rebuilt and uploaded instead.
  // Blocks for
  // the mixes: run it on a worker; `cancel` set ends it soon, the file being
  // mixed kept. Returns the mixed files.
  static QStringList sweepLeftovers(const QStringList& files, const QString& offerFolder,
                                    const std::atomic<bool>* cancel = nullptr);

  // For the stream outputs (capture thread).
  void startAssetWriterSessionIfNeeded(std::int64_t sourceTimeNs);
  bool isAssetWriterSessionStarted() const;
  AudioChunkWriter* chunkWriter() const { return chunkWriter_.get(); }

 private:
  // The track file, opening on its writer's worker: false when it cannot be written.
  QFuture<bool> startAudioOnlyRecording(const QString& path);
  std::optional<AudioOnlyRecorderError> startAudioOnlyCapture();
  std::optional<AudioOnlyRecorderError> startAVCaptureMicrophoneFallback();
  QCoro::Task<> stopAudioCapture();
  QCoro::Task<> finishAssetWriter();
  QCoro::Task<std::optional<UploadFailure>> finishChunkWriter();
  // Empty on success; otherwise the failure, already logged.
  QCoro::Task<std::optional<QString>> mixAudioTracksToSingleFile();
  void releaseCapture();

  platform::capture::PulseConnection& connection_;
  UploadNotificationCenter& notifications_;
  AudioChunkWriter::BackupFactory makeBackup_;
  std::function<void()> beforeEachBlock_;

  std::unique_ptr<AudioTrackFileWriter> assetWriter_;
  std::unique_ptr<platform::capture::PulseRecordStream> systemAudioStream_;
  std::unique_ptr<AudioOnlyStreamOutput> audioStreamOutput_;
  std::unique_ptr<AudioMicrophoneStreamOutput> microphoneStreamOutput_;
  std::unique_ptr<AVCaptureMicrophoneManager> avCaptureMicManager_;
  std::unique_ptr<AudioChunkWriter> chunkWriter_;

  bool isRecording_ = false;
  bool starting_ = false;
  std::optional<QDateTime> recordingStartTime_;
  bool includeSystemAudio_ = true;
  bool includeMicrophone_ = true;
  mutable std::mutex lock_;
  bool assetWriterSessionStarted_ = false;  // under lock_
  std::atomic<bool> isPostProcessing_{false};
  std::atomic<float> postProcessingProgress_{0.0f};
  std::optional<QString> tempMultiTrackPath_;
  std::optional<QString> finalOutputPath_;
  // A start's sound server work uses this recorder's members: the
  // destructor ends it first.
  std::unique_ptr<platform::audio_devices::SoundServerCalls> soundCalls_;
};

}  // namespace runner

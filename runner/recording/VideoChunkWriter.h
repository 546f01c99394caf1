#pragma once

#include "platform/media/MediaSegment.h"
#include "runner/recording/AudioSampleBuffer.h"
#include "runner/recording/MixedAudioSink.h"
#include "runner/recording/ScreenSampleSink.h"
#include "runner/recording/SegmentUploadPipeline.h"
#include "runner/recording/VideoQueueGate.h"
#include "runner/recording/VideoSampleBuffer.h"
#include "runner/support/RunnerLog.h"
#include "runner/support/SerialWorker.h"
#include "timing/ClockTimer.h"

#include <QCoroTask>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace media {
class MediaWriter;
}

namespace runner {

class LiveAudioMixer;
class UploadNotificationCenter;

// The live writer of a screen recording whose upload runs while it records:
// H.264 video and the mixed mono AAC audio, encoded once, go both into a
// fragmented MP4 cut into segments of about 10 s (each saved to the crash
// backup and cut into 5 MiB upload parts), into the recording file and into
// the local backup file ("<name>_chunk_backup.mp4" beside the recording).
// The backup is removed once the recording file is complete and closed; it
// stays only when the recording file failed.
//
// Threads. The writer object, its part buffer, the segment handler, the
// upload and the finish sequence belong to the main thread. appendVideo,
// appendAudio and appendMicrophoneAudio may be called from any thread (the
// capture queues) and return at once: mixing, encoding and muxing run on the
// writer's own serial worker "video.audio.mixer.queue", and each segment
// comes back to the main thread in delivery order. finishRecording is called
// once, on the main thread; its completion runs there.
class VideoChunkWriter : public QObject, public ScreenSampleSink, private MixedAudioSink {
  Q_OBJECT

 public:
  struct Config {
    double chunkDuration = 10.0;
    QSize videoSize{1920, 1080};
    QString teamId;
    QString folderId;
    QString fileName;
    QString contentType = QStringLiteral("video/mp4");
    std::optional<QString> localFileURL;
    // The recording's own file, written by the same encode as a third
    // output (the recorder's local file when the recording is chunked).
    std::optional<QString> recordingFileURL;
    bool hasSystemAudio = true;
    bool hasMicrophone = true;
  };
  using BackupFactory = SegmentUploadPipeline::BackupFactory;

  static constexpr double kSegmentInterval = 10.0;
  static constexpr std::chrono::milliseconds kUploadOpenDelay{500};
  static constexpr std::chrono::milliseconds kFinalSegmentTimeout{2000};
  // Frames handed over but not yet encoded; beyond this the writer is not
  // ready (the next picture waits in the grabber's queue, where a newer one
  // takes its place; a deeper queue here would only hold more pictures:
  // x264 keeps frames of its own in flight on its threads).
  static constexpr int kMaxQueuedFrames = 1;

  // `makeBackup`: the crash backup of each recording (a real one when empty).
  VideoChunkWriter(Config config, UploadNotificationCenter& notifications, BackupFactory makeBackup = {},
                   QObject* parent = nullptr);
  ~VideoChunkWriter() override;

  void setUploadDelegate(std::shared_ptr<ChunkUploadDelegate> delegate);
  void setOwnerCallbacks(UploadPartBuffer::OwnerCallbacks owner);

  // Main thread, before the first frame: opens the encoder and the files on
  // the worker and resumes once they are open; the reason when they cannot
  // be. Opening takes x264 half a second of CPU and seconds on a busy
  // machine: done at the first frame, it held back every frame due
  // meanwhile. Without it the first frame opens them.
  QCoro::Task<std::optional<QString>> open();

  // Any thread.
  void appendVideo(const VideoSampleBuffer& frame) override;
  void appendAudio(const AudioSampleBuffer& buffer) override;
  void appendMicrophoneAudio(const AudioSampleBuffer& buffer) override;
  // False while kMaxQueuedFrames frames wait for the encoder.
  bool isReadyForMoreVideo() const override { return queuedFrames_.hasRoom(); }
  bool waitUntilReadyForMoreVideo(std::chrono::milliseconds timeout) override {
    return queuedFrames_.waitForRoom(timeout);
  }

  // Main thread, once. The completion gets no failure only when the service
  // has the whole recording.
  void finishRecording(UploadCompletion completion);

  // Main thread.
  std::int64_t segmentIndex() const { return pipeline_.segmentIndex(); }
  // Why the recording file is not complete (none: it is), known once the
  // finish's completion runs; "not written" before.
  std::optional<QString> recordingFileError() const { return recordingFileError_; }
  bool hasInitializationSegment() const { return pipeline_.hasInitializationSegment(); }

 private:
  // Worker.
  void appendVideoOnWorker(const VideoSampleBuffer& frame);
  void openOnWorker();
  void startSession(const VideoSampleBuffer& firstFrame);
  void setupLocalFileWriter();
  void finishOnWorker(UploadCompletion completion);
  bool isWriting() const override;
  bool isReadyForMoreMediaData() const override { return true; }
  void appendMixedBlock(std::int64_t startFrame, std::span<const float> samples) override;

  // Main thread.
  void handleSegment(const media::MediaSegment& segment);
  void waitForFinalSegment(std::function<void()> completion);
  void afterFinalSegment(UploadCompletion completion);
  void logLocalFileResult(std::optional<QString> error);

  void onWorker(std::function<void()> job);
  void onMain(std::function<void()> job);

  Config config_;
  UnifiedLogger logger_;
  SerialWorker mixerQueue_{QStringLiteral("video.audio.mixer.queue")};
  VideoQueueGate queuedFrames_{kMaxQueuedFrames};
  std::atomic<bool> isAwaitingFinalSegment_{false};
  std::atomic<std::int64_t> bufferedBytesForStats_{0};

  // Worker state.
  std::unique_ptr<LiveAudioMixer> mixer_;
  std::unique_ptr<media::MediaWriter> writer_;
  std::optional<int> segmentOutput_;
  std::optional<int> localOutput_;
  std::optional<int> recordingOutput_;
  QString recordingOutputSetupError_;
  QString openError_;
  std::optional<std::int64_t> firstSampleTimeNs_;
  std::optional<std::int64_t> lastSampleTimeNs_;

  // Main-thread state.
  SegmentUploadPipeline pipeline_;  // but for its backup's start
  timing::ClockTimer finalSegmentTimer_;
  std::function<void()> finalSegmentWaiter_;
  std::optional<QString> recordingFileError_ = QStringLiteral("not written");
};

}  // namespace runner

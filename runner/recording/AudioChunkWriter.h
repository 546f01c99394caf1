#pragma once

#include "platform/media/MediaSegment.h"
#include "runner/recording/AudioSampleBuffer.h"
#include "runner/recording/MixedAudioSink.h"
#include "runner/recording/SegmentUploadPipeline.h"
#include "runner/support/RunnerLog.h"
#include "runner/support/SerialWorker.h"

#include <QObject>
#include <QString>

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

// The live uploader of an audio-only recording: system audio and microphone
// mixed into one mono 48 kHz AAC track, written as fragmented-MP4 segments
// of 5 s, each saved to the crash backup and cut into 5 MiB upload parts
// while the recording runs. The upload opens shortly after the first audio,
// or at the finish when that comes first. It keeps no local file: the
// recorder does.
//
// Threads. The writer object, its part buffer, the segment handler, the
// upload and the finish belong to the main thread. appendAudio and
// appendMicrophoneAudio may be called from any thread and return at once:
// mixing, encoding and muxing run on the serial worker
// "com.vantrel.audio.mixer", and each segment comes back to the main thread
// in the order it was made. finishRecording is called once, on the main
// thread; its completion runs there.
class AudioChunkWriter : public QObject, private MixedAudioSink {
  Q_OBJECT

 public:
  struct Config {
    double chunkDuration = 5.0;  // kept; segments are kSegmentInterval long
    QString teamId;
    QString folderId;
    QString fileName;
    QString contentType = QStringLiteral("audio/x-m4a");
    // False: the machine has no microphone; the mix is the system audio alone.
    bool hasMicrophone = true;
  };
  using BackupFactory = SegmentUploadPipeline::BackupFactory;

  static constexpr double kSegmentInterval = 5.0;
  static constexpr std::chrono::milliseconds kUploadOpenDelay{300};

  // `makeBackup`: the crash backup of the recording (a real one when empty).
  AudioChunkWriter(Config config, UploadNotificationCenter& notifications, BackupFactory makeBackup = {},
                   QObject* parent = nullptr);
  ~AudioChunkWriter() override;

  void setUploadDelegate(std::shared_ptr<ChunkUploadDelegate> delegate);

  // Any thread, before the first buffer: the recording's start on the
  // capture clock, frame 0 of the mix. Without it the first buffer is.
  void setTimeBase(std::int64_t startNs);
  // Any thread.
  void appendAudio(const AudioSampleBuffer& buffer);
  void appendMicrophoneAudio(const AudioSampleBuffer& buffer);

  // Main thread, once. The completion gets no failure only when the service
  // has the whole recording.
  void finishRecording(UploadCompletion completion);

  // Main thread.
  std::int64_t segmentIndex() const { return pipeline_.segmentIndex(); }
  bool hasInitializationSegment() const { return pipeline_.hasInitializationSegment(); }

 private:
  // Worker.
  void appendOnWorker(bool microphone, const AudioSampleBuffer& buffer);
  void initializeWriter();
  void finishOnWorker(UploadCompletion completion);
  bool isWriting() const override;
  bool isReadyForMoreMediaData() const override { return true; }
  void appendMixedBlock(std::int64_t startFrame, std::span<const float> samples) override;

  // Main thread.
  void handleSegment(const media::MediaSegment& segment);

  void onWorker(std::function<void()> job);
  void onMain(std::function<void()> job);

  Config config_;
  UnifiedLogger logger_;
  SerialWorker mixerQueue_{QStringLiteral("com.vantrel.audio.mixer")};

  // Worker state.
  std::unique_ptr<LiveAudioMixer> mixer_;
  std::unique_ptr<media::MediaWriter> writer_;

  // Main thread, but for its backup's start.
  SegmentUploadPipeline pipeline_;
};

}  // namespace runner

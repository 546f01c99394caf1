#pragma once

#include "runner/recording/MixedAudioSink.h"
#include "runner/recording/ScreenSampleSink.h"
#include "runner/recording/VideoQueueGate.h"
#include "runner/support/SerialWorker.h"

#include <QFile>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace media {
class MediaWriter;
struct MediaSegment;
}

namespace runner {

class LiveAudioMixer;

// What became of a local recording file.
struct LocalFileResult {
  QString path;
  std::optional<QString> error;  // none: the file is complete
  bool exists = false;
  qint64 size = 0;
  std::int64_t videoFrames = 0;
};

// The local MP4 of a screen recording that is not uploaded while it runs:
// H.264 video and the live mono mix of system audio and microphone, with
// time zero at the first frame and the end at the last frame's start.
//
// The MP4 gets its index only at the finish, so a kill, or a quit that gives
// up on the stop, would leave nothing playable. The same encode therefore
// also goes, as fragments of about kFragmentSeconds each written out at once,
// into a working copy in the runner's recording folder; a finish that
// completes the MP4 removes it, and the next start's sweep turns one an
// earlier run left into a recording the app offers (recoverLeftovers).
//
// Threads: construction, start() and finish() on the owner's (main) thread;
// the appends from any capture thread. Mixing and encoding run on the
// writer's own serial worker; finish's completion comes back to the thread
// the writer lives on.
class LocalRecordingWriter : public QObject, public ScreenSampleSink, private MixedAudioSink {
  Q_OBJECT

 public:
  struct Config {
    QString filePath;
    QSize videoSize{1920, 1080};
    bool hasSystemAudio = true;
    bool hasMicrophone = true;
    // Runs on the worker before each picture is encoded (tests: a slow encoder).
    std::function<void()> beforeEachPicture;
  };
  // Frames waiting for the encoder beyond which the writer is not ready
  // (the next picture waits in the grabber's queue, where a newer one takes
  // its place).
  static constexpr int kMaxQueuedFrames = 3;
  // The working copy's fragments: each ends at the first key frame this far
  // after its start (key frames come every 36 frames, 1.5 s at 24 fps).
  static constexpr double kFragmentSeconds = 1.0;

  explicit LocalRecordingWriter(Config config, QObject* parent = nullptr);
  ~LocalRecordingWriter() override;

  // Creates the file and opens the encoders; the reason when it cannot.
  std::optional<QString> start();

  void appendVideo(const VideoSampleBuffer& frame) override;
  void appendAudio(const AudioSampleBuffer& buffer) override;
  void appendMicrophoneAudio(const AudioSampleBuffer& buffer) override;
  bool isReadyForMoreVideo() const override { return queuedFrames_.hasRoom(); }
  bool waitUntilReadyForMoreVideo(std::chrono::milliseconds timeout) override {
    return queuedFrames_.waitForRoom(timeout);
  }

  // Once; the appends must have stopped.
  void finish(std::function<void(LocalFileResult)> completion);
  // Jobs the worker has done (pictures, sound blocks, the finish), and
  // whether it is in the middle of one: any thread.
  std::uint64_t jobsDone() const { return worker_.jobsDone(); }
  bool isBusy() const { return worker_.isBusy(); }
  // Working copies an earlier run left in the recording folder, as found
  // now: the copy of a recording started later is not in it.
  static QStringList leftoverWorkingFiles();
  // Each leftover's whole fragments are copied, without encoding again, into
  // a plain MP4 "meeting_recording_<ms>.mp4" in `offerFolder` (the app's
  // temporary folder, whose whole files the app offers), written under a
  // hidden name and renamed once whole; the leftover is then removed. One
  // without a whole fragment holds nothing playable and is removed; one
  // whose copy fails stays for the next start. Blocks for the copies: run it
  // on a worker; `cancel` set ends it soon. Returns the offered files.
  static QStringList recoverLeftovers(const QStringList& files, const QString& offerFolder,
                                      const std::atomic<bool>* cancel = nullptr);

 private:
  void appendVideoOnWorker(const VideoSampleBuffer& frame);
  LocalFileResult finishOnWorker();
  void saveFragment(const media::MediaSegment& segment);
  // Removes the working copy when the MP4 is complete or the copy holds
  // nothing playable; keeps it for the next start otherwise.
  void closeWorkingFile(bool recordingComplete);
  bool isWriting() const override;
  bool isReadyForMoreMediaData() const override { return true; }
  void appendMixedBlock(std::int64_t startFrame, std::span<const float> samples) override;

  Config config_;
  SerialWorker worker_{QStringLiteral("ScreenRecorder.LocalFileWriter")};
  VideoQueueGate queuedFrames_{kMaxQueuedFrames};
  // Worker state after start().
  std::unique_ptr<LiveAudioMixer> mixer_;
  std::unique_ptr<media::MediaWriter> writer_;
  std::optional<std::int64_t> firstFrameNs_;
  std::optional<std::int64_t> lastFrameTimeNs_;
  std::int64_t frames_ = 0;
  QFile workingFile_;  // no file name: none, or closed
  bool workingFileFailed_ = false;
  std::int64_t fragmentsSaved_ = 0;  // media fragments, the movie header not counted
};

}  // namespace runner

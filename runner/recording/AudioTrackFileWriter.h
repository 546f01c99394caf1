#pragma once

#include "runner/recording/AudioSampleBuffer.h"
#include "runner/support/SerialWorker.h"

#include <QFuture>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace media {
class MultiTrackAudioWriter;
}

namespace runner {

// The multi-track file of an audio-only recording (track 1 system audio,
// track 2 microphone when there is one; AAC stereo 48 kHz, 96 kbit/s; in
// fragments of a second, so a kill leaves it recoverable), fed in real time: a buffer that arrives while its track's
// queue is full is refused, not queued.
//
// Threads: start() and finish() on the owner's thread; append() and
// isReadyForMoreMediaData() from any thread. Opening and encoding run on the
// writer's own serial worker "com.vantrel.audio.tracks", so the capture can
// start while the encoders open: what it hands over meanwhile waits behind
// the opening.
class AudioTrackFileWriter {
 public:
  enum class Status { unknown, writing, completed, failed };
  static constexpr int kMaxTrackCount = 2;
  // About a second of 20 ms capture blocks per track.
  static constexpr int kMaxQueuedBuffers = 50;
  // While the encoders open, which takes seconds on a busy machine, and
  // until what queued meanwhile is written down to the usual cap: about ten
  // seconds (some 4 MB a track).
  static constexpr int kMaxQueuedBuffersWhileOpening = 500;

  // `trackCount`: 1 (system audio only) or kMaxTrackCount. `beforeEachBlock`
  // runs on the worker before each block is encoded (tests: a slow encoder).
  explicit AudioTrackFileWriter(QString path, int trackCount = kMaxTrackCount,
                                std::function<void()> beforeEachBlock = {});
  ~AudioTrackFileWriter();
  AudioTrackFileWriter(const AudioTrackFileWriter&) = delete;
  AudioTrackFileWriter& operator=(const AudioTrackFileWriter&) = delete;

  // Creates the file on the worker; the future says false when it cannot be
  // written. Writing from now on: buffers appended while the file opens wait
  // for it, and should it fail the writer turns to failed.
  QFuture<bool> start();
  Status status() const { return status_.load(); }
  QString path() const { return path_; }

  bool isReadyForMoreMediaData(int track) const;
  // `timeNs`: where the buffer plays on its track (its first buffer at 0).
  void append(int track, const AudioSampleBuffer& buffer, std::int64_t timeNs);
  // Writes what is queued and closes the file; the error text, empty on success.
  QFuture<QString> finish();
  // Jobs the worker has done (blocks, the finish), and whether it is in the
  // middle of one: any thread.
  std::uint64_t jobsDone() const { return worker_.jobsDone(); }
  bool isBusy() const { return worker_.isBusy(); }

 private:
  QString path_;
  int trackCount_;
  std::unique_ptr<media::MultiTrackAudioWriter> writer_;  // worker, after start()
  SerialWorker worker_{QStringLiteral("com.vantrel.audio.tracks")};
  std::atomic<Status> status_{Status::unknown};
  void catchUp();

  // From start() until the worker has the file open and has written the
  // queues down below kMaxQueuedBuffers.
  std::atomic<bool> catchingUp_{false};
  bool opened_ = false;  // worker
  std::atomic<int> queued_[kMaxTrackCount] = {};
  std::function<void()> beforeEachBlock_;
};

// Interleaved float samples of the buffer (16-bit values scaled by 1/32768);
// empty when its planes do not hold its frames.
std::vector<float> interleavedSamples(const AudioSampleBuffer& buffer);

}  // namespace runner

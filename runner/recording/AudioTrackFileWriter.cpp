/*
 * Queues captured buffers per track and encodes them into one file on a serial worker, so the
 * calling threads never wait for the encoder. start() turns the status to writing at once and
 * posts the opening; blocks appended meanwhile run behind it, and finish() runs behind the blocks.
 * The atomic status carries a failure from the worker back to the callers, who are then refused.
 * The queue counters cap the memory held, with a higher cap until the backlog of the opening is
 * worked off.
 */
#include "runner/recording/AudioTrackFileWriter.h"

#include "platform/media/MultiTrackAudioWriter.h"

#include <QPromise>

#include <algorithm>

namespace runner {

// The planes are measured before they are read: 480 planar stereo frames need two planes of 480
// samples each, the same frames interleaved one plane of 960. A longer plane is accepted and its
// tail ignored.
std::vector<float> interleavedSamples(const AudioSampleBuffer& buffer) {
  const int channels = buffer.channelCount;
  const int frames = buffer.frameCount;
  if (channels <= 0 || frames <= 0) return {};
  const bool planar = buffer.layout == AudioSampleBuffer::Layout::planar;
  const size_t sampleSize = buffer.format == AudioSampleBuffer::SampleFormat::float32 ? 4 : 2;
  const size_t planeSamples = planar ? size_t(frames) : size_t(frames) * size_t(channels);
  if (buffer.planes.size() != (planar ? size_t(channels) : 1)) return {};
  for (const QByteArray& plane : buffer.planes) {
    if (size_t(plane.size()) < planeSamples * sampleSize) return {};
  }
  std::vector<float> out(size_t(frames) * size_t(channels));
  for (int c = 0; c < channels; ++c) {
    const QByteArray& plane = buffer.planes[planar ? size_t(c) : 0];
    for (int i = 0; i < frames; ++i) {
      // In interleaved stereo, frame 3 of channel 1 is sample 3 * 2 + 1 = 7; in a planar buffer it
      // is sample 3 of plane 1.
      const size_t at = planar ? size_t(i) : size_t(i) * size_t(channels) + size_t(c);
      float v;
      if (sampleSize == 4) {
        v = reinterpret_cast<const float*>(plane.constData())[at];
      } else {
        v = float(reinterpret_cast<const std::int16_t*>(plane.constData())[at]) / 32768.0f;
      }
      out[size_t(i) * size_t(channels) + size_t(c)] = v;
    }
  }
  return out;
}

AudioTrackFileWriter::AudioTrackFileWriter(QString path, int trackCount, std::function<void()> beforeEachBlock)
    : path_(std::move(path)),
      trackCount_(std::clamp(trackCount, 1, kMaxTrackCount)),
      beforeEachBlock_(std::move(beforeEachBlock)) {}

AudioTrackFileWriter::~AudioTrackFileWriter() {
  // Behind what is queued: an opening under way ends and answers its future.
  worker_.stopAfterQueued();
}

QFuture<bool> AudioTrackFileWriter::start() {
  auto promise = std::make_shared<QPromise<bool>>();
  QFuture<bool> future = promise->future();
  promise->start();
  Status expected = Status::unknown;
  // Only the first call gets past unknown. The status is writing before the worker has opened
  // anything, which is what lets append() accept buffers during the opening.
  if (!status_.compare_exchange_strong(expected, Status::writing)) {
    promise->addResult(false);  // started once already
    promise->finish();
    return future;
  }
  // Raised before the job is posted, because catchUp() on the worker is what lowers it.
  catchingUp_.store(true);
  worker_.post([this, promise] {
    writer_ = media::MultiTrackAudioWriter::create(path_, media::AudioEncoderSettings{48000, 2, 96000}, trackCount_);
    const bool started = writer_->start();
    // The blocks already queued still run after a failed opening; each sees this status and drops
    // its samples.
    if (!started) status_.store(Status::failed);
    opened_ = true;
    catchUp();
    promise->addResult(started);
    promise->finish();
  });
  return future;
}

// The higher cap ends once every track is below the usual one: with 120 blocks waiting on track 0
// and 10 on track 1 it holds until track 0 is down to 49. Lowering it earlier would refuse new
// buffers on the longer queue and leave a hole in that track.
void AudioTrackFileWriter::catchUp() {
  if (!opened_ || !catchingUp_.load()) return;
  for (int track = 0; track < trackCount_; ++track) {
    if (queued_[track].load() >= kMaxQueuedBuffers) return;
  }
  catchingUp_.store(false);
}

bool AudioTrackFileWriter::isReadyForMoreMediaData(int track) const {
  if (track < 0 || track >= trackCount_ || status_.load() != Status::writing) return false;
  return queued_[track].load() < (catchingUp_.load() ? kMaxQueuedBuffersWhileOpening : kMaxQueuedBuffers);
}

void AudioTrackFileWriter::append(int track, const AudioSampleBuffer& buffer, std::int64_t timeNs) {
  if (!isReadyForMoreMediaData(track)) return;
  queued_[track].fetch_add(1);
  // The job holds its own buffer object, since the caller's may be gone by the time the worker
  // gets to it.
  worker_.post([this, track, buffer, timeNs] {
    if (beforeEachBlock_) beforeEachBlock_();
    // The slot is given back before the status and sample tests, so a block that is dropped does
    // not keep its place in the queue.
    queued_[track].fetch_sub(1);
    catchUp();
    if (status_.load() != Status::writing) return;
    const std::vector<float> samples = interleavedSamples(buffer);
    if (samples.empty()) return;
    if (!writer_->append(track, timeNs, int(buffer.sampleRate), buffer.channelCount, samples)) {
      status_.store(Status::failed);
    }
  });
}

QFuture<QString> AudioTrackFileWriter::finish() {
  auto promise = std::make_shared<QPromise<QString>>();
  QFuture<QString> future = promise->future();
  promise->start();
  worker_.post([this, promise] {
    QString error;
    // Completed needs both a file still writing and a clean close. Otherwise the writer's own text
    // is used, or a fixed one when there is no writer or it has no text, so a failure never
    // returns the empty string that means success.
    if (status_.load() == Status::writing && writer_->finish()) {
      status_.store(Status::completed);
    } else {
      error = writer_ ? writer_->error() : QStringLiteral("the file was never started");
      if (error.isEmpty()) error = QStringLiteral("the file was not writing");
      status_.store(Status::failed);
    }
    promise->addResult(error);
    promise->finish();
  });
  return future;
}

}  // namespace runner

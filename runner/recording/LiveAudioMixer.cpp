/*
 * Places the buffers of both sources on one 48 kHz mono timeline and hands the sink their mix in
 * blocks, each starting where the last one ended. append() queues a buffer as a chunk with a start
 * frame, then mixes as far as liveSafeEnd() allows; finish() mixes the rest. Under the
 * videoBaseline placement, buffers wait until setBaseline() names frame 0; under firstBuffer, the
 * first buffer names it unless a baseline was set. The class takes no lock of its own, so calls
 * must not overlap.
 */
#include "runner/recording/LiveAudioMixer.h"

#include "runner/recording/MixedAudioSink.h"
#include "timing/Clock.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <unistd.h>

namespace runner {
namespace {

constexpr double kNsPerSecond = 1e9;

// Frames of the mix between two capture times. Multiplying before dividing
// keeps whole-millisecond offsets exact (-10 ms is exactly -480 frames).
double framesBetween(std::int64_t fromNs, std::int64_t toNs) {
  return double(toNs - fromNs) * LiveAudioMixer::kMixSampleRate / kNsPerSecond;
}

float sampleAt(const char* base, std::size_t index, AudioSampleBuffer::SampleFormat format) {
  if (format == AudioSampleBuffer::SampleFormat::float32) {
    float value;
    // Copied rather than cast, since the bytes need not be aligned for the type.
    std::memcpy(&value, base + index * sizeof(float), sizeof(float));
    return value;
  }
  std::int16_t value;
  std::memcpy(&value, base + index * sizeof(std::int16_t), sizeof(std::int16_t));
  return float(value) / 32768.0f;
}

// Resident memory of this process in MB, -1 when it cannot be read.
double residentMegabytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return -1.0;
  // The second field of statm counts resident pages, hence the multiplication by the page size.
  const QList<QByteArray> fields = statm.readAll().split(' ');
  bool ok = false;
  const qint64 pages = fields.size() > 1 ? fields[1].toLongLong(&ok) : 0;
  if (!ok) return -1.0;
  return double(pages) * double(sysconf(_SC_PAGESIZE)) / 1024.0 / 1024.0;
}

}  // namespace

LiveAudioMixer::LiveAudioMixer(Config config, MixedAudioSink& sink, timing::Clock& clock)
    : config_(std::move(config)), sink_(sink), clock_(clock), lastMemoryLogTime_(clock.now()) {}

void LiveAudioMixer::append(AudioSource source, const AudioSampleBuffer& buffer) {
  enqueue(source, buffer);
  drainIfPossible();
}

void LiveAudioMixer::enqueue(AudioSource source, const AudioSampleBuffer& buffer) {
  if (config_.placement == Placement::firstBuffer) {
    placeFromFirstBuffer(source, buffer);
  } else if (!baselineNs_) {
    holdUntilBaseline(source, buffer);
  } else {
    placeAfterBaseline(source, buffer);
  }
}

void LiveAudioMixer::holdUntilBaseline(AudioSource source, const AudioSampleBuffer& buffer) {
  // Both sources share this list. It is cut to one below the cap before the new buffer goes in, so
  // it never holds more than kMaxPendingAudioBuffers.
  if (pendingAudioBuffers_.size() > std::size_t(kMaxPendingAudioBuffers - 1)) {
    const std::size_t removed = pendingAudioBuffers_.size() - (kMaxPendingAudioBuffers - 1);
    pendingAudioBuffers_.erase(pendingAudioBuffers_.begin(), pendingAudioBuffers_.begin() + qsizetype(removed));
    warnOverflowOnce(QString::asprintf(
        "⚠️ Pending audio buffer overflow - dropped %lld oldest samples waiting for video baseline",
        (long long)removed));
  }
  pendingAudioBuffers_.emplace_back(buffer, source);
  if (!firstAudioSampleTimeNs_) {
    firstAudioSampleTimeNs_ = buffer.presentationTimeNs;
    config_.logger.info(QStringLiteral("Queued first %1 audio sample at %2 seconds; waiting for video baseline")
                            .arg(audioSourceName(source))
                            .arg(QString::asprintf("%f", double(buffer.presentationTimeNs) / kNsPerSecond)));
  }
}

void LiveAudioMixer::setBaseline(std::int64_t baselineNs) {
  // The first baseline stays: chunks already queued and blocks already mixed are counted from it,
  // and a later one would shift new audio against them.
  if (baselineNs_) return;
  if (config_.placement == Placement::firstBuffer) {
    baselineNs_ = baselineNs;
    return;
  }
  baselineNs_ = baselineNs;
  if (pendingAudioBuffers_.empty()) return;
  auto held = std::exchange(pendingAudioBuffers_, {});
  config_.logger.info(QString::asprintf("Flushing %lld queued audio buffers after establishing video baseline",
                                        (long long)held.size()));
  // The held buffers are all placed, in order of arrival, before the single drain. Draining in
  // between could judge the live edge while one source's held audio is still unplaced, and mix it
  // as silence.
  for (const auto& [buffer, source] : held) placeAfterBaseline(source, buffer);
  drainIfPossible();
}

// Without an end frame only whole blocks are written, and a remainder shorter than a block is left
// out. With one, the mix runs exactly to it, silent where the queues are empty: were a block 1000
// frames, an end at 2500 would give blocks of 1000, 1000 and 500. Either way it stops early when
// the sink takes no more. Buffers still waiting for a baseline are discarded, as they have no
// place on the timeline.
void LiveAudioMixer::finish(std::optional<std::int64_t> endFrame) {
  pendingAudioBuffers_.clear();
  if (!endFrame) {
    forceDrainAll();
    return;
  }
  if (!sink_.isWriting()) return;
  while (currentMixFrame_ < *endFrame && sink_.isReadyForMoreMediaData()) {
    mixBlock(int(std::min<std::int64_t>(kMixBlockSize, *endFrame - currentMixFrame_)));
  }
}

std::optional<std::vector<float>> LiveAudioMixer::monoAt48k(const AudioSampleBuffer& buffer) const {
  std::optional<Mono> mono = extractMonoFloat32AndRate(buffer);
  if (!mono) return std::nullopt;
  // Rates within 1 Hz of the mix rate count as equal and skip the resampling.
  if (std::abs(mono->sampleRate - kMixSampleRate) > 1.0) {
    return resampleLinear(std::move(mono->samples), mono->sampleRate, kMixSampleRate);
  }
  return std::move(mono->samples);
}

void LiveAudioMixer::placeAfterBaseline(AudioSource source, const AudioSampleBuffer& buffer) {
  SourceState& s = state(source);
  const double relFrames = framesBetween(*baselineNs_, buffer.presentationTimeNs);
  const double lead = double(*baselineNs_ - buffer.presentationTimeNs) / kNsPerSecond;
  // A source that starts well before the first frame is moved to frame 0
  // whole, rather than losing its opening.
  if (!s.leadResolved) {
    // Settled once, by the source's first buffer. If that lies 50 ms before the baseline,
    // relFrames is -2400 and the lead 2400, so it starts at frame 0; a buffer 20 ms later gets
    // -1440 + 2400 = 960 and keeps its distance. A first buffer only 5 ms early gets no lead and
    // loses 240 frames to the trim below.
    if (lead > 0.01) s.leadFrames = std::llround(-relFrames);
    s.leadResolved = true;
    if (s.leadFrames != 0) {
      config_.logger.info(QStringLiteral("Applying %1 audio lead offset: %2s")
                              .arg(audioSourceName(source))
                              .arg(QString::asprintf("%f", double(s.leadFrames) / kMixSampleRate)));
    }
  }
  std::optional<std::vector<float>> samples = monoAt48k(buffer);
  if (!samples) {
    config_.logger.error(
        QStringLiteral("Failed to extract PCM from %1 audio sample; dropping").arg(audioSourceName(source)));
    return;
  }
  const double startD = relFrames + double(s.leadFrames);
  std::int64_t start = std::llround(startD);
  if (startD < 0) {
    // Rounded up so that no frame from before frame 0 is kept: a start of -10.3 drops 11 frames. A
    // buffer that ends within the dropped part is skipped whole.
    const auto drop = std::int64_t(std::ceil(-startD));
    if (drop >= std::int64_t(samples->size())) return;
    samples->erase(samples->begin(), samples->begin() + drop);
    config_.logger.debug(QString::asprintf("Trimmed %lld frames of leading %s audio to align with baseline",
                                           (long long)drop, qPrintable(audioSourceName(source))));
    start = 0;
  }
  if (s.queue.size() >= std::size_t(kMaxAudioQueueChunks)) {
    // Removes enough for the queue to stand at kMaxAudioQueueChunks after the push. The lost
    // stretch plays as silence; the later chunks keep their start frames and do not move up.
    const std::size_t removed = s.queue.size() - (kMaxAudioQueueChunks - 1);
    s.queue.erase(s.queue.begin(), s.queue.begin() + qsizetype(removed));
    warnOverflowOnce(QString::asprintf("⚠️ %s audio queue overflow - dropped %lld oldest chunks to prevent OOM",
                                       source == AudioSource::system ? "System" : "Mic", (long long)removed));
  }
  pushChunk(source, std::move(*samples), std::max<std::int64_t>(start, 0));
}

void LiveAudioMixer::placeFromFirstBuffer(AudioSource source, const AudioSampleBuffer& buffer) {
  // Whichever source delivers first sets frame 0 for both, so the other keeps its real offset. A
  // buffer captured earlier but delivered later gets a negative start.
  if (!baselineNs_) baselineNs_ = buffer.presentationTimeNs;
  std::optional<std::vector<float>> samples = monoAt48k(buffer);
  if (!samples) return;
  // Truncated toward zero; frames before frame 0 are never mixed.
  const auto start = std::int64_t(framesBetween(*baselineNs_, buffer.presentationTimeNs));
  pushChunk(source, std::move(*samples), start);
}

void LiveAudioMixer::pushChunk(AudioSource source, std::vector<float> samples, std::int64_t startFrame) {
  const auto count = std::int64_t(samples.size());
  state(source).queue.push_back(AudioChunk{std::move(samples), startFrame, count});
}

std::int64_t LiveAudioMixer::sourceEnd(AudioSource source) const {
  // Starting from the mix position makes a source with an empty queue end there, never behind what
  // is already written.
  std::int64_t end = currentMixFrame_;
  for (const AudioChunk& chunk : queue(source)) end = std::max(end, chunk.endFrame());
  return end;
}

std::int64_t LiveAudioMixer::liveSafeEnd() const {
  std::vector<std::int64_t> ends;
  if (config_.hasSystemAudio) ends.push_back(sourceEnd(AudioSource::system));
  if (config_.hasMicrophone) ends.push_back(sourceEnd(AudioSource::mic));
  // With neither source configured, both queues are judged, so the list is never empty when its
  // minimum and maximum are read.
  if (ends.empty()) ends = {sourceEnd(AudioSource::system), sourceEnd(AudioSource::mic)};
  const auto [minEnd, maxEnd] = std::minmax_element(ends.begin(), ends.end());
  // A source further behind than the margin is silence up to there: the
  // live edge never stalls on a source that delivers nothing.
  return std::max(*minEnd, *maxEnd - kJitterFrames) - kJitterFrames;
}

void LiveAudioMixer::drainIfPossible() {
  if (!sink_.isWriting()) return;
  if (config_.placement == Placement::videoBaseline) logMemoryStatsIfNeeded();
  const std::int64_t safeEnd = liveSafeEnd();
  // When the sink is not writing or not ready, the chunks stay queued and a later append mixes
  // them.
  if (currentMixFrame_ >= safeEnd || !sink_.isReadyForMoreMediaData()) return;
  // Only whole blocks are mixed live; what is left below the live edge waits for more audio.
  // Readiness is asked again after each block, since the block just given may have filled the
  // sink.
  while (currentMixFrame_ + kMixBlockSize <= safeEnd) {
    mixBlock();
    if (!sink_.isReadyForMoreMediaData()) break;
  }
}

void LiveAudioMixer::forceDrainAll() {
  if (!sink_.isWriting()) return;
  // The jitter margin is not applied here, as no more audio is waited for; the source that ends
  // later decides, and the other is silent from its own end on.
  const std::int64_t end = std::max(sourceEnd(AudioSource::system), sourceEnd(AudioSource::mic));
  while (sink_.isReadyForMoreMediaData() && currentMixFrame_ + kMixBlockSize <= end) mixBlock();
}

void LiveAudioMixer::mixBlock(int frames) {
  block_.fill(0.0f);
  mixFromQueue(system_.queue, kSystemGain, frames);
  mixFromQueue(mic_.queue, kMicGain, frames);
  // Clamped after both sources are summed: a sum of 1.3 goes out as 1.0, while peaks of opposite
  // sign can still cancel first.
  for (float& sample : block_) sample = std::clamp(sample, -1.0f, 1.0f);
  sink_.appendMixedBlock(currentMixFrame_, std::span<const float>(block_.data(), std::size_t(frames)));
  // Moved on only after the block is handed over, because mixFromQueue and the sink both take the
  // block's start from it. From here on, audio for these frames comes too late.
  currentMixFrame_ += frames;
}

// Adds to the block whatever part of each chunk falls inside it and keeps the rest. For a block
// from 1000 to 2000 and a chunk from 1400 to 2300, the chunk's first 600 samples land at block
// positions 400 to 999, and the chunk becomes 300 samples starting at 2000. Chunks that overlap
// within one source are summed too.
void LiveAudioMixer::mixFromQueue(std::deque<AudioChunk>& queue, float gain, int frames) {
  const std::int64_t blockStart = currentMixFrame_;
  const std::int64_t blockEnd = blockStart + frames;
  for (auto it = queue.begin(); it != queue.end();) {
    AudioChunk& chunk = *it;
    if (chunk.endFrame() <= blockStart) {  // too late: its frames were written already
      it = queue.erase(it);
      continue;
    }
    // The scan goes on past a chunk that lies ahead, because the queue is in order of arrival and
    // a later entry may still start earlier.
    if (chunk.startFrame >= blockEnd) {
      ++it;
      continue;
    }
    const std::int64_t from = std::max(chunk.startFrame, blockStart);
    const std::int64_t to = std::min(chunk.endFrame(), blockEnd);
    const float* in = chunk.data.data() + (from - chunk.startFrame);
    float* out = block_.data() + (from - blockStart);
    for (std::int64_t t = from; t < to; ++t) *out++ += *in++ * gain;
    if (chunk.endFrame() <= blockEnd) {
      it = queue.erase(it);
      continue;
    }
    // Counted from the chunk's start, not from the block's, so frames that came too late go
    // together with those just mixed. startFrame and frameCount must follow the data, as
    // endFrame() and the next block's offsets rest on them.
    chunk.data.erase(chunk.data.begin(), chunk.data.begin() + (blockEnd - chunk.startFrame));
    chunk.startFrame = blockEnd;
    chunk.frameCount = std::int64_t(chunk.data.size());
    ++it;
  }
}

void LiveAudioMixer::logMemoryStatsIfNeeded() {
  const QDateTime now = clock_.now();
  // The constructor sets the last log time, so the first line appears a full interval after the
  // mixer was made.
  if (lastMemoryLogTime_.msecsTo(now) < kMemoryLogIntervalSeconds * 1000) return;
  lastMemoryLogTime_ = now;
  const std::int64_t bufferBytes = config_.uploadBufferBytes ? config_.uploadBufferBytes() : 0;
  config_.logger.info(QString::asprintf(
      "📊 Memory Stats: sysAudioQueue=%lld, micAudioQueue=%lld, pendingBuffers=%lld, byteBuffer=%lldKB, "
      "processMem=%sMB",
      (long long)system_.queue.size(), (long long)mic_.queue.size(), (long long)pendingAudioBuffers_.size(),
      (long long)(bufferBytes / 1024), qPrintable(QString::asprintf("%.1f", residentMegabytes()))));
}

void LiveAudioMixer::warnOverflowOnce(const QString& message) {
  // One flag serves the waiting list and both source queues: after the first overflow of any of
  // them, later ones drop audio without a log line.
  if (queueOverflowWarningLogged_) return;
  queueOverflowWarningLogged_ = true;
  config_.logger.error(message);
}

// Averages the channels, so a stereo frame of 0.5 and -0.1 becomes 0.2. Planes too short for the
// frame count give none, which the callers treat as a buffer to drop. A planar buffer without
// planes or channels gives silence of its length instead.
std::optional<LiveAudioMixer::Mono> LiveAudioMixer::extractMonoFloat32AndRate(const AudioSampleBuffer& buffer) {
  const int n = buffer.frameCount;
  const int ch = buffer.channelCount;
  if (n < 0 || ch < 0) return std::nullopt;
  const std::size_t sampleBytes =
      buffer.format == AudioSampleBuffer::SampleFormat::float32 ? sizeof(float) : sizeof(std::int16_t);
  Mono mono{std::vector<float>(std::size_t(n), 0.0f), buffer.sampleRate};
  if (buffer.layout == AudioSampleBuffer::Layout::planar) {
    for (const QByteArray& plane : buffer.planes) {
      if (std::size_t(plane.size()) < std::size_t(n) * sampleBytes) return std::nullopt;
    }
    const std::size_t summed = std::min<std::size_t>(std::size_t(ch), buffer.planes.size());
    // Leaves before the division below, which would otherwise divide by a channel count of zero.
    if (summed == 0) return mono;
    for (std::size_t c = 0; c < summed; ++c) {
      const char* base = buffer.planes[c].constData();
      for (int i = 0; i < n; ++i) mono.samples[i] += sampleAt(base, std::size_t(i), buffer.format);
    }
    for (float& sample : mono.samples) sample /= float(ch);
    return mono;
  }
  if (buffer.planes.empty() ||
      std::size_t(buffer.planes[0].size()) < std::size_t(n) * std::size_t(ch) * sampleBytes) {
    return std::nullopt;
  }
  if (ch == 0) return mono;
  const char* base = buffer.planes[0].constData();
  for (int i = 0; i < n; ++i) {
    float sum = 0.0f;
    for (int c = 0; c < ch; ++c) sum += sampleAt(base, std::size_t(i) * std::size_t(ch) + std::size_t(c), buffer.format);
    mono.samples[i] = sum / float(ch);
  }
  return mono;
}

// Reads the input at evenly spaced positions and interpolates between the two neighbours. 441
// samples at 44100 Hz become 480 at 48000 Hz; output 240 falls at position 220.5, halfway between
// samples 220 and 221. Each buffer is converted by itself, with nothing carried over from the one
// before. Unusable rates return the samples unchanged.
std::vector<float> LiveAudioMixer::resampleLinear(std::vector<float> samples, double fromRate, double toRate) {
  if (samples.empty() || fromRate <= 0 || toRate <= 0 || std::abs(fromRate - toRate) < 1.0) return samples;
  const double ratio = toRate / fromRate;
  const auto outLength = std::max<std::int64_t>(1, std::llround(ratio * double(samples.size())));
  const auto last = std::int64_t(samples.size()) - 1;
  std::vector<float> out(static_cast<std::size_t>(outLength));
  for (std::int64_t i = 0; i < outLength; ++i) {
    const double pos = double(i) / ratio;
    const auto i0 = std::min(std::int64_t(std::floor(pos)), last);
    // Held at the last sample: in that example output 479 falls near position 440.08, past the
    // final pair, and repeats sample 440 instead of reading beyond the end.
    const auto i1 = std::min(last, i0 + 1);
    out[std::size_t(i)] = samples[std::size_t(i0)] +
                          (samples[std::size_t(i1)] - samples[std::size_t(i0)]) * float(pos - double(i0));
  }
  return out;
}

}  // namespace runner

#pragma once

#include "runner/recording/AudioChunk.h"
#include "runner/recording/AudioSampleBuffer.h"
#include "runner/recording/AudioSource.h"
#include "runner/support/RunnerLog.h"

#include <QDateTime>

#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace timing {
class Clock;
}

namespace runner {

class MixedAudioSink;

// Mixes the live audio sources of one recording into one mono 48 kHz track
// of 1024-frame blocks, written to a MixedAudioSink as soon as every source
// that takes part has covered a block (plus a 100 ms safety margin).
//
// Placement of buffers on the mix timeline:
// - videoBaseline (screen recordings): audio waits until setBaseline(); each
//   source may be shifted once by a lead of more than 10 ms; audio before
//   the baseline is trimmed; queues and the held list are bounded; a
//   statistics line every 30 s.
// - firstBuffer (audio-only recordings): the recording's start when given
//   by setBaseline() before any buffer, else the first buffer of either
//   source, is the baseline; earlier frames are never mixed.
//
// Only the sources named in Config take part in the live drain; a source
// that lags more than the safety margin behind the other counts as silence
// for the stretch it missed, so one silent source never stalls the mix.
//
// Thread: single-threaded. The owning writer calls every method on its one
// mixer worker thread; nothing here locks.
class LiveAudioMixer {
 public:
  enum class Placement { videoBaseline, firstBuffer };

  struct Config {
    Placement placement = Placement::videoBaseline;
    bool hasSystemAudio = true;
    bool hasMicrophone = true;
    UnifiedLogger logger{QStringLiteral("com.vantrel.recorder"), QStringLiteral("VideoChunkWriter")};
    // Size of the writer's upload buffer, for the statistics line; read on
    // the mixer's thread, so it must be safe to call from there.
    std::function<std::int64_t()> uploadBufferBytes;
  };

  static constexpr double kMixSampleRate = 48000.0;
  static constexpr int kMixBlockSize = 1024;
  static constexpr int kJitterFrames = 4800;
  static constexpr float kSystemGain = 0.4f;
  static constexpr float kMicGain = 1.0f;
  static constexpr int kMaxAudioQueueChunks = 1000;
  static constexpr int kMaxPendingAudioBuffers = 500;
  static constexpr int kMemoryLogIntervalSeconds = 30;

  // `sink` and `clock` outlive the mixer.
  LiveAudioMixer(Config config, MixedAudioSink& sink, timing::Clock& clock);

  // Queues one captured buffer and writes the blocks that became complete.
  void append(AudioSource source, const AudioSampleBuffer& buffer);
  // videoBaseline: the presentation time of the first video frame; places
  // the held audio and drains. firstBuffer: the recording's start, before
  // the first buffer. Later calls change nothing.
  void setBaseline(std::int64_t baselineNs);
  // At finish: drops audio still waiting for a baseline and writes every
  // whole block up to the end of the longer source. With `endFrame` (the
  // end of the file's picture), every frame up to it instead and none after:
  // silence where no source reached, the last block cut short.
  void finish(std::optional<std::int64_t> endFrame = std::nullopt);

  // Writes the blocks both sources have covered (see class comment).
  void drainIfPossible();
  // Writes every whole block up to the end of the longer source, no margin.
  void forceDrainAll();

  // The mix frame that plays `ns` after the baseline.
  static std::int64_t frameAfterBaseline(std::int64_t ns) { return std::llround(double(ns) * kMixSampleRate / 1e9); }

  std::int64_t currentMixFrame() const { return currentMixFrame_; }
  std::size_t queuedChunks(AudioSource source) const { return queue(source).size(); }
  std::size_t pendingBuffers() const { return pendingAudioBuffers_.size(); }
  std::optional<std::int64_t> baseline() const { return baselineNs_; }

  // Mono mean of the channels (16-bit values scaled by 1/32768) and the
  // buffer's rate; nothing when the buffer's planes do not hold its frames.
  struct Mono {
    std::vector<float> samples;
    double sampleRate = 0.0;
  };
  static std::optional<Mono> extractMonoFloat32AndRate(const AudioSampleBuffer& buffer);
  // Linear interpolation; the input unchanged when the rates are within 1 Hz.
  static std::vector<float> resampleLinear(std::vector<float> samples, double fromRate, double toRate);

 private:
  struct SourceState {
    std::deque<AudioChunk> queue;
    std::int64_t leadFrames = 0;
    bool leadResolved = false;
  };

  void enqueue(AudioSource source, const AudioSampleBuffer& buffer);
  void holdUntilBaseline(AudioSource source, const AudioSampleBuffer& buffer);
  void placeAfterBaseline(AudioSource source, const AudioSampleBuffer& buffer);
  void placeFromFirstBuffer(AudioSource source, const AudioSampleBuffer& buffer);
  void pushChunk(AudioSource source, std::vector<float> samples, std::int64_t startFrame);
  std::optional<std::vector<float>> monoAt48k(const AudioSampleBuffer& buffer) const;
  std::int64_t sourceEnd(AudioSource source) const;
  std::int64_t liveSafeEnd() const;
  void mixBlock(int frames = kMixBlockSize);
  void mixFromQueue(std::deque<AudioChunk>& queue, float gain, int frames);
  void logMemoryStatsIfNeeded();
  void warnOverflowOnce(const QString& message);
  SourceState& state(AudioSource source) { return source == AudioSource::system ? system_ : mic_; }
  const std::deque<AudioChunk>& queue(AudioSource source) const {
    return source == AudioSource::system ? system_.queue : mic_.queue;
  }

  Config config_;
  MixedAudioSink& sink_;
  timing::Clock& clock_;
  SourceState system_;
  SourceState mic_;
  std::int64_t currentMixFrame_ = 0;
  std::array<float, kMixBlockSize> block_{};
  std::optional<std::int64_t> baselineNs_;
  std::optional<std::int64_t> firstAudioSampleTimeNs_;
  std::deque<std::pair<AudioSampleBuffer, AudioSource>> pendingAudioBuffers_;
  bool queueOverflowWarningLogged_ = false;
  QDateTime lastMemoryLogTime_;
};

}  // namespace runner

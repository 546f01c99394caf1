#pragma once

#include <QString>

#include <optional>
#include <span>
#include <vector>

struct SwrContext;

namespace media {

// Converts interleaved float audio of any rate and channel count to
// interleaved float at one rate and channel count (FFmpeg's resampler, which
// keeps its filter state across calls, so consecutive blocks join cleanly).
// Thread: one thread at a time.
class AudioConverter {
 public:
  AudioConverter(int outputRate, int outputChannels);
  ~AudioConverter();
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;

  // Appends the converted samples to `out`. A change of input format starts
  // a new conversion (what the old one held back is flushed first).
  std::optional<QString> convert(int inputRate, int inputChannels, std::span<const float> interleaved,
                                 std::vector<float>& out);
  // Appends what the resampler still holds.
  std::optional<QString> flush(std::vector<float>& out);

  int outputRate() const { return outputRate_; }
  int outputChannels() const { return outputChannels_; }

 private:
  std::optional<QString> reopen(int inputRate, int inputChannels);
  std::optional<QString> run(const float* in, int inFrames, std::vector<float>& out);

  int outputRate_;
  int outputChannels_;
  int inputRate_ = 0;
  int inputChannels_ = 0;
  SwrContext* swr_ = nullptr;
};

}  // namespace media

#pragma once

#include <cstdint>
#include <memory>

namespace media {

// Converts interleaved float32 audio of one rate and channel count into
// interleaved samples (signed 16-bit or float32) of another (channels are
// down- or up-mixed). It keeps the filter's remainder between calls, so a stream
// converted block by block comes out without gaps. Thread: one thread at a
// time.
class AudioResampler {
 public:
  enum class Output { int16, float32 };

  // Null when the conversion cannot be set up (a rate or channel count <= 0,
  // or no media module: MediaModule.h).
  static std::unique_ptr<AudioResampler> create(int inRate, int inChannels, int outRate, int outChannels,
                                                Output output = Output::int16);
  virtual ~AudioResampler() = default;
  AudioResampler(const AudioResampler&) = delete;
  AudioResampler& operator=(const AudioResampler&) = delete;

  int inputRate() const { return inRate_; }
  int inputChannels() const { return inChannels_; }

  // The most output frames that converting `inFrames` more frames can give,
  // remainder included.
  virtual int maxOutputFrames(int inFrames) const = 0;
  // Converts `inFrames` frames into `out` (room for `outCapacity` frames);
  // the frames written, or -1 when the conversion failed.
  // Each form only for the resampler's own output kind.
  virtual int convert(const float* in, int inFrames, std::int16_t* out, int outCapacity) = 0;
  virtual int convert(const float* in, int inFrames, float* out, int outCapacity) = 0;

 protected:
  AudioResampler(int inRate, int inChannels) : inRate_(inRate), inChannels_(inChannels) {}

 private:
  int inRate_;
  int inChannels_;
};

}  // namespace media

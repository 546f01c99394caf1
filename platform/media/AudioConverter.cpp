/*
 * Resamples and remixes float audio into one fixed output format, appending to the caller's
 * vector. The resampler is created by the first convert() and replaced when the input format
 * changes, after its tail has been written out. Conversion and flushing share one routine, which
 * differs only in whether it gets input. When the resampler fails, that routine cuts the vector
 * back to the length it found.
 */
#include "platform/media/AudioConverter.h"

#include "platform/media/FfmpegError.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace media {

AudioConverter::AudioConverter(int outputRate, int outputChannels)
    : outputRate_(outputRate), outputChannels_(outputChannels) {}

AudioConverter::~AudioConverter() { swr_free(&swr_); }

std::optional<QString> AudioConverter::reopen(int inputRate, int inputChannels) {
  swr_free(&swr_);
  AVChannelLayout in{};
  AVChannelLayout out{};
  av_channel_layout_default(&in, inputChannels);
  av_channel_layout_default(&out, outputChannels_);
  int rc = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_FLT, outputRate_, &in, AV_SAMPLE_FMT_FLT, inputRate, 0,
                               nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (rc < 0) return ffmpegError("swr_alloc_set_opts2", rc);
  // Mono to stereo copies the channel at full level (the resampler's own
  // matrix lowers it by 3 dB).
  if (inputChannels == 1 && outputChannels_ == 2) {
    // One row per output channel and one column per input; it must be set before swr_init.
    const double copy[2] = {1.0, 1.0};
    if ((rc = swr_set_matrix(swr_, copy, 1)) < 0) {
      swr_free(&swr_);
      return ffmpegError("swr_set_matrix", rc);
    }
  }
  if ((rc = swr_init(swr_)) < 0) {
    swr_free(&swr_);
    return ffmpegError("swr_init", rc);
  }
  // Recorded only on success; after a failure swr_ is null, so the next convert() tries again.
  inputRate_ = inputRate;
  inputChannels_ = inputChannels;
  return std::nullopt;
}

std::optional<QString> AudioConverter::convert(int inputRate, int inputChannels, std::span<const float> interleaved,
                                               std::vector<float>& out) {
  // Also keeps the division below from dividing by zero.
  if (inputRate <= 0 || inputChannels <= 0) return QStringLiteral("audio without a rate or channels");
  if (!swr_ || inputRate != inputRate_ || inputChannels != inputChannels_) {
    if (swr_) {
      if (auto error = flush(out)) return error;
    }
    if (auto error = reopen(inputRate, inputChannels)) return error;
  }
  return run(interleaved.data(), int(interleaved.size() / size_t(inputChannels)), out);
}

std::optional<QString> AudioConverter::flush(std::vector<float>& out) {
  if (!swr_) return std::nullopt;
  return run(nullptr, 0, out);
}

std::optional<QString> AudioConverter::run(const float* in, int inFrames, std::vector<float>& out) {
  // An upper bound that includes samples held back by the filter.
  const int capacity = swr_get_out_samples(swr_, inFrames);
  if (capacity <= 0) return std::nullopt;
  const size_t before = out.size();
  // Grown to the bound, then cut to what was made: 100 samples, a bound of 50 stereo frames and 40
  // made give 200, then 180.
  out.resize(before + size_t(capacity) * size_t(outputChannels_));
  auto* outData = reinterpret_cast<std::uint8_t*>(out.data() + before);
  const auto* inData = reinterpret_cast<const std::uint8_t*>(in);
  const int made = swr_convert(swr_, &outData, capacity, in ? &inData : nullptr, inFrames);
  if (made < 0) {
    out.resize(before);
    return ffmpegError("swr_convert", made);
  }
  out.resize(before + size_t(made) * size_t(outputChannels_));
  return std::nullopt;
}

}  // namespace media

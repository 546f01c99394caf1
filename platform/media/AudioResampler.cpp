/*
 * Wraps FFmpeg's resampler as an AudioResampler with a fixed input and output format. The factory
 * checks the numbers, builds and initialises the context, then passes it to the object, which
 * frees it. Both convert() forms end in one byte-level call, since the sample type was settled at
 * creation.
 */
#include "platform/media/MediaModuleApi.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace media {
namespace {

class FfmpegAudioResampler final : public AudioResampler {
 public:
  FfmpegAudioResampler(SwrContext* context, int inRate, int inChannels)
      : AudioResampler(inRate, inChannels), context_(context) {}
  ~FfmpegAudioResampler() override { swr_free(&context_); }

  int maxOutputFrames(int inFrames) const override { return swr_get_out_samples(context_, inFrames); }
  int convert(const float* in, int inFrames, std::int16_t* out, int outCapacity) override {
    return convertBytes(in, inFrames, out, outCapacity);
  }
  int convert(const float* in, int inFrames, float* out, int outCapacity) override {
    return convertBytes(in, inFrames, out, outCapacity);
  }

 private:
  // The context, not the pointer type, decides what is written: a float context fills four bytes
  // per sample, an int16 one two.
  int convertBytes(const float* in, int inFrames, void* out, int outCapacity) {
    const auto* input = reinterpret_cast<const uint8_t*>(in);
    auto* output = reinterpret_cast<uint8_t*>(out);
    // Interleaved audio has a single plane, so the address of one pointer serves as the plane
    // array. Output beyond the capacity stays in the resampler for a later call.
    const int written = swr_convert(context_, &output, outCapacity, &input, inFrames);
    return written < 0 ? -1 : written;
  }

  SwrContext* context_;
};

}  // namespace

std::unique_ptr<AudioResampler> createFfmpegAudioResampler(int inRate, int inChannels, int outRate, int outChannels,
                                                           AudioResampler::Output output) {
  if (inRate <= 0 || outRate <= 0 || inChannels <= 0 || outChannels <= 0) return nullptr;
  AVChannelLayout inLayout;
  AVChannelLayout outLayout;
  av_channel_layout_default(&inLayout, inChannels);
  av_channel_layout_default(&outLayout, outChannels);
  SwrContext* context = nullptr;
  const int made = swr_alloc_set_opts2(&context, &outLayout, output == AudioResampler::Output::int16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT, outRate, &inLayout,
                                       AV_SAMPLE_FMT_FLT, inRate, 0, nullptr);
  // The context has its own copies of the layouts.
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  if (made < 0 || !context) return nullptr;
  // Nothing owns the context yet, so it is freed here.
  if (swr_init(context) < 0) {
    swr_free(&context);
    return nullptr;
  }
  return std::make_unique<FfmpegAudioResampler>(context, inRate, inChannels);
}

}  // namespace media

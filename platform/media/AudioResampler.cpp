#include "platform/media/AudioResampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace media {

std::unique_ptr<AudioResampler> AudioResampler::create(int inRate, int inChannels, int outRate, int outChannels,
                                                       Output output) {
  if (inRate <= 0 || outRate <= 0 || inChannels <= 0 || outChannels <= 0) return nullptr;
  AVChannelLayout inLayout;
  AVChannelLayout outLayout;
  av_channel_layout_default(&inLayout, inChannels);
  av_channel_layout_default(&outLayout, outChannels);
  SwrContext* context = nullptr;
  const int made = swr_alloc_set_opts2(&context, &outLayout, output == Output::int16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT, outRate, &inLayout,
                                       AV_SAMPLE_FMT_FLT, inRate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  if (made < 0 || !context) return nullptr;
  if (swr_init(context) < 0) {
    swr_free(&context);
    return nullptr;
  }
  return std::unique_ptr<AudioResampler>(new AudioResampler(context, inRate, inChannels));
}

AudioResampler::AudioResampler(SwrContext* context, int inRate, int inChannels)
    : context_(context), inRate_(inRate), inChannels_(inChannels) {}

AudioResampler::~AudioResampler() { swr_free(&context_); }

int AudioResampler::maxOutputFrames(int inFrames) const { return swr_get_out_samples(context_, inFrames); }

int AudioResampler::convert(const float* in, int inFrames, std::int16_t* out, int outCapacity) {
  return convertBytes(in, inFrames, out, outCapacity);
}

int AudioResampler::convert(const float* in, int inFrames, float* out, int outCapacity) {
  return convertBytes(in, inFrames, out, outCapacity);
}

int AudioResampler::convertBytes(const float* in, int inFrames, void* out, int outCapacity) {
  const auto* input = reinterpret_cast<const uint8_t*>(in);
  auto* output = reinterpret_cast<uint8_t*>(out);
  const int written = swr_convert(context_, &output, outCapacity, &input, inFrames);
  return written < 0 ? -1 : written;
}

}  // namespace media

#include "platform/media/AudioResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// A tone converted block by block keeps its frequency and its length: the
// filter's remainder is carried into the next block, not lost or piled up.
TEST(AudioResampler, ConvertsBlockByBlockWithoutLosingOrGainingTime) {
  struct Case {
    int rate;
    int channels;
    int blockFrames;
  };
  for (const Case c : {Case{48000, 2, 512}, Case{44100, 1, 512}, Case{44100, 2, 441}, Case{22050, 1, 333}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.blockFrames << " frames");
    auto resampler = media::AudioResampler::create(c.rate, c.channels, 16000, 1);
    ASSERT_TRUE(resampler);
    const int totalFrames = c.rate * 2;
    std::vector<float> input(size_t(totalFrames) * size_t(c.channels));
    for (int i = 0; i < totalFrames; ++i)
      for (int ch = 0; ch < c.channels; ++ch)
        input[size_t(i * c.channels + ch)] = 0.5f * float(std::sin(2 * std::numbers::pi * 440.0 * i / c.rate));

    std::vector<std::int16_t> output;
    for (int at = 0; at < totalFrames; at += c.blockFrames) {
      const int frames = std::min(c.blockFrames, totalFrames - at);
      std::vector<std::int16_t> block(size_t(resampler->maxOutputFrames(frames)));
      const int written = resampler->convert(&input[size_t(at * c.channels)], frames, block.data(), int(block.size()));
      ASSERT_GE(written, 0);
      output.insert(output.end(), block.begin(), block.begin() + written);
    }
    // Two seconds in, two seconds out, less the filter's short delay.
    EXPECT_NEAR(double(output.size()), 32000.0, 64.0);
    int crossings = 0;
    for (size_t i = 1; i < output.size(); ++i) crossings += output[i - 1] < 0 && output[i] >= 0;
    EXPECT_NEAR(crossings / 2.0, 440.0, 3.0);
    // Half scale in, half scale out (mono from identical channels).
    const auto peak = *std::max_element(output.begin(), output.end());
    EXPECT_NEAR(peak, 16384, 700);
  }
  EXPECT_FALSE(media::AudioResampler::create(0, 1, 16000, 1));
}

}  // namespace

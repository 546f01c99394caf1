/*
 * Checks the BGRA to YUV 4:2:0 converter against two references: the BT.601 formulas for small
 * pictures, and swscale for a large smooth one. A colour function is painted into a BGRA buffer,
 * converted into tightly packed planes, and single samples are then compared within a small
 * rounding tolerance.
 */
#include "platform/media/BgraToYuv420.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct Rgb {
  int r, g, b;
};

struct Planes {
  int width, height;
  std::vector<std::uint8_t> y, u, v;
  // Rounds up, so an odd last column gets its own chroma sample: a width of 3 gives 2.
  int chromaWidth() const { return (width + 1) / 2; }
  std::uint8_t lumaAt(int x, int row) const { return y[std::size_t(row * width + x)]; }
  std::uint8_t uAt(int x, int row) const { return u[std::size_t(row * chromaWidth() + x)]; }
  std::uint8_t vAt(int x, int row) const { return v[std::size_t(row * chromaWidth() + x)]; }
};

// `padding`: bytes after each row, which the converter must skip.
std::vector<std::uint8_t> bgra(int width, int height, int padding, const std::function<Rgb(int, int)>& colour) {
  const int stride = width * 4 + padding;
  // The fill stays visible only in the padding, so a converter that takes a row to be width * 4
  // bytes picks up wrong colours. With width 3 and padding 8 the stride is 20, not 12.
  std::vector<std::uint8_t> pixels(std::size_t(stride * height), 0xEE);
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = colour(x, row);
      std::uint8_t* p = pixels.data() + row * stride + x * 4;
      // Alpha is 0 although the colours count in full, so a converter that weighted them by alpha
      // would fail.
      p[0] = std::uint8_t(c.b), p[1] = std::uint8_t(c.g), p[2] = std::uint8_t(c.r), p[3] = 0;
    }
  }
  return pixels;
}

Planes convert(const std::vector<std::uint8_t>& pixels, int width, int height, int padding) {
  Planes out{width, height, {}, {}, {}};
  const int cw = out.chromaWidth(), ch = (height + 1) / 2;
  out.y.assign(std::size_t(width * height), 0);
  out.u.assign(std::size_t(cw * ch), 0);
  out.v.assign(std::size_t(cw * ch), 0);
  // Taken only after the assign calls, which allocate the storage these pointers refer to.
  std::uint8_t* const planes[3] = {out.y.data(), out.u.data(), out.v.data()};
  const int strides[3] = {width, cw, cw};
  media::bgraToYuv420({pixels.data(), width, height, width * 4 + padding}, planes, strides);
  return out;
}

// BT.601, limited range, from the definition.
int expectedY(Rgb c) { return int(std::lround(16 + 219.0 * (0.299 * c.r + 0.587 * c.g + 0.114 * c.b) / 255)); }
// The three weights sum to zero, so greys give 128; pure blue gives 128 + 224 * 0.5 = 240.
int expectedU(Rgb c) { return int(std::lround(128 + 224.0 * (-0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b) / 255)); }
int expectedV(Rgb c) { return int(std::lround(128 + 224.0 * (0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b) / 255)); }

TEST(BgraToYuv420, PlainColoursGetTheirBt601LimitedRangeValues) {
  const struct {
    const char* name;
    Rgb colour;
  } cases[] = {{"black", {0, 0, 0}},     {"white", {255, 255, 255}}, {"red", {255, 0, 0}},
               {"green", {0, 255, 0}},   {"blue", {0, 0, 255}},      {"grey", {128, 128, 128}},
               {"yellow", {255, 255, 0}}, {"dark teal", {10, 90, 80}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One colour throughout makes each chroma block uniform, so this checks the colour formula
    // apart from the averaging.
    const auto pixels = bgra(4, 2, 0, [&](int, int) { return c.colour; });
    const Planes p = convert(pixels, 4, 2, 0);
    for (std::uint8_t y : p.y) EXPECT_NEAR(y, expectedY(c.colour), 1);
    for (std::uint8_t u : p.u) EXPECT_NEAR(u, expectedU(c.colour), 1);
    for (std::uint8_t v : p.v) EXPECT_NEAR(v, expectedV(c.colour), 1);
  }
}

TEST(BgraToYuv420, ChromaIsTheMeanOfEachTwoByTwoBlockAndOddEdgesUseWhatThereIs) {
  // 3x3 with padded rows: blocks of different colours, so a chroma sample
  // that reads the wrong pixels, the padding or past the picture shows.
  const Rgb red{255, 0, 0}, blue{0, 0, 255}, white{255, 255, 255}, black{0, 0, 0};
  // The rows are red white blue, white red blue, and white white black, each followed by 8 bytes
  // of padding.
  const auto pixels = bgra(3, 3, 8, [&](int x, int row) {
    if (row == 2) return x == 2 ? black : white;
    if (x == 2) return blue;
    return (x + row) % 2 == 0 ? red : white;  // a checker: the mean of red and white
  });
  const Planes p = convert(pixels, 3, 3, 8);
  // Two red and two white pixels average to 255, 127.5, 127.5, rounded here to 128. That gives U
  // 109 and V 184.
  const Rgb pink{255, 128, 128};
  EXPECT_NEAR(p.uAt(0, 0), expectedU(pink), 2);
  EXPECT_NEAR(p.vAt(0, 0), expectedV(pink), 2);
  // Averaging in the padding beside this column would pull U from 240 to about 184.
  EXPECT_NEAR(p.uAt(1, 0), expectedU(blue), 1);  // last column: its own two rows
  EXPECT_NEAR(p.vAt(1, 0), expectedV(blue), 1);
  EXPECT_NEAR(p.uAt(0, 1), expectedU(white), 1);  // last row: that row alone
  EXPECT_NEAR(p.uAt(1, 1), expectedU(black), 1);
  EXPECT_NEAR(p.lumaAt(2, 0), expectedY(blue), 1);
  EXPECT_NEAR(p.lumaAt(1, 0), expectedY(white), 1);
  EXPECT_NEAR(p.lumaAt(2, 2), expectedY(black), 1);
}

// The converter stands in for swscale at the encoder's own size: a smooth
// picture must come out as swscale makes it.
TEST(BgraToYuv420, AgreesWithSwscaleOnASmoothPicture) {
  const int w = 320, h = 180;
  const auto pixels = bgra(w, h, 0, [](int x, int row) {
    // Dividing by the last index makes each ramp end at exactly 255. Neighbouring pixels differ by
    // 2 at most, so the two converters' different chroma filters hardly matter.
    return Rgb{x * 255 / (w - 1), row * 255 / (h - 1), (x + row) * 255 / (w + h - 2)};
  });
  const Planes own = convert(pixels, w, h, 0);
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = w;
  frame->height = h;
  // Needs format and size set first. The rows it allocates may be wider than the picture, so the
  // loops below index by linesize.
  ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                   nullptr);
  const std::uint8_t* src[1] = {pixels.data()};
  const int stride[1] = {w * 4};
  sws_scale(sws, src, stride, 0, h, frame->data, frame->linesize);
  int worstLuma = 0, worstChroma = 0;
  for (int row = 0; row < h; ++row) {
    for (int x = 0; x < w; ++x) {
      worstLuma = std::max(worstLuma, std::abs(own.lumaAt(x, row) - frame->data[0][row * frame->linesize[0] + x]));
    }
  }
  for (int row = 0; row < h / 2; ++row) {
    for (int x = 0; x < w / 2; ++x) {
      worstChroma = std::max(worstChroma, std::abs(own.uAt(x, row) - frame->data[1][row * frame->linesize[1] + x]));
      worstChroma = std::max(worstChroma, std::abs(own.vAt(x, row) - frame->data[2][row * frame->linesize[2] + x]));
    }
  }
  sws_freeContext(sws);
  av_frame_free(&frame);
  EXPECT_LE(worstLuma, 1);
  EXPECT_LE(worstChroma, 2);
}

}  // namespace

/*
 * Converts a BGRA picture to three planes of limited-range YUV 4:2:0 in integer arithmetic,
 * walking the source two rows at a time. Each pass writes the luma of both rows, then one chroma
 * row averaged from the same two. The caller owns the planes and must size them for chroma rounded
 * up at odd sizes; nothing is allocated or checked here.
 */
#include "platform/media/BgraToYuv420.h"

#include <cstddef>

namespace media {
namespace {

// BT.601 limited range with 8-bit coefficients: every sum fits 16 bits, so
// the loops vectorize with 16-bit lanes.
inline std::uint8_t luma(int r, int g, int b) { return std::uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
// The coefficients sum to zero, so any grey gives exactly 128. Pure blue gives (28560 + 128) >> 8
// = 112, stored as 240; pure yellow gives -28432 >> 8 = -112, stored as 16.
inline std::uint8_t blueDiff(int r, int g, int b) {
  return std::uint8_t(((112 * b - 74 * g - 38 * r + 128) >> 8) + 128);
}
inline std::uint8_t redDiff(int r, int g, int b) {
  return std::uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

// The hot loops get a copy for AVX2 machines, chosen once at load time.
[[gnu::target_clones("avx2", "default")]] void lumaRow(const std::uint8_t* __restrict src,
                                                        std::uint8_t* __restrict dst, int width) {
  for (int x = 0; x < width; ++x) {
    const std::uint8_t* p = src + 4 * x;
    dst[x] = luma(p[2], p[1], p[0]);
  }
}

// One chroma row from two source rows (the same row twice at an odd end).
[[gnu::target_clones("avx2", "default")]] void chromaRow(const std::uint8_t* __restrict top,
                                                          const std::uint8_t* __restrict bottom,
                                                          std::uint8_t* __restrict u, std::uint8_t* __restrict v,
                                                          int width) {
  const int pairs = width / 2;
  for (int x = 0; x < pairs; ++x) {
    const std::uint8_t* a = top + 8 * x;
    const std::uint8_t* b = bottom + 8 * x;
    const int blue = (a[0] + a[4] + b[0] + b[4] + 2) >> 2;
    const int green = (a[1] + a[5] + b[1] + b[5] + 2) >> 2;
    const int red = (a[2] + a[6] + b[2] + b[6] + 2) >> 2;
    u[x] = blueDiff(red, green, blue);
    v[x] = redDiff(red, green, blue);
  }
  // At width 5, pairs is 2: columns 0 to 3 are done above, and column 4 alone fills u[2] and v[2],
  // averaged over the two rows.
  if (width % 2 != 0) {
    const std::uint8_t* a = top + 4 * (width - 1);
    const std::uint8_t* b = bottom + 4 * (width - 1);
    const int blue = (a[0] + b[0] + 1) >> 1;
    const int green = (a[1] + b[1] + 1) >> 1;
    const int red = (a[2] + b[2] + 1) >> 1;
    u[pairs] = blueDiff(red, green, blue);
    v[pairs] = redDiff(red, green, blue);
  }
}

}  // namespace

void bgraToYuv420(const BgraImage& image, std::uint8_t* const planes[3], const int strides[3]) {
  for (int y = 0; y < image.height; y += 2) {
    const std::uint8_t* top = image.data + std::ptrdiff_t(y) * image.bytesPerRow;
    const bool pair = y + 1 < image.height;
    // At height 5 the last pass has y = 4 and no row 5; reading row 4 twice keeps chromaRow inside
    // the picture.
    const std::uint8_t* bottom = pair ? top + image.bytesPerRow : top;
    lumaRow(top, planes[0] + std::ptrdiff_t(y) * strides[0], image.width);
    if (pair) lumaRow(bottom, planes[0] + std::ptrdiff_t(y + 1) * strides[0], image.width);
    chromaRow(top, bottom, planes[1] + std::ptrdiff_t(y / 2) * strides[1],
              planes[2] + std::ptrdiff_t(y / 2) * strides[2], image.width);
  }
}

}  // namespace media

#pragma once

#include "platform/media/BgraImage.h"

#include <cstddef>
#include <cstdint>

namespace media {

// BGRA (B,G,R,X bytes) to planar YUV 4:2:0, BT.601 limited range, the same
// size: each chroma sample is the mean of its 2x2 pixels (the last column or
// row stands for the missing one at odd sizes). swscale's generic path runs
// a scaling filter even at 1:1, ~4x slower at 1080p, the largest cost of a
// recording after x264 itself.
// Thread: any; it only reads `image` and writes the planes.
void bgraToYuv420(const BgraImage& image, std::uint8_t* const planes[3], const int strides[3]);

// A view of one planar YUV 4:2:0 picture; read during the call only.
struct Yuv420Image {
  const std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  int strides[3] = {0, 0, 0};
  int width = 0;
  int height = 0;
};

// YUV 4:2:0 packed in one buffer with no padding: Y rows of `width` bytes,
// then U, then V, each of ceil(width/2) bytes by ceil(height/2) rows
// (3/8 of the BGRA picture's bytes).
struct PackedYuv420 {
  int width = 0;
  int height = 0;

  int chromaWidth() const { return (width + 1) / 2; }
  int chromaHeight() const { return (height + 1) / 2; }
  std::size_t lumaBytes() const { return std::size_t(width) * std::size_t(height); }
  std::size_t chromaBytes() const { return std::size_t(chromaWidth()) * std::size_t(chromaHeight()); }
  std::size_t bytes() const { return lumaBytes() + 2 * chromaBytes(); }

  Yuv420Image view(const std::uint8_t* data) const {
    Yuv420Image image;
    image.planes[0] = data;
    image.planes[1] = data + lumaBytes();
    image.planes[2] = data + lumaBytes() + chromaBytes();
    image.strides[0] = width;
    image.strides[1] = image.strides[2] = chromaWidth();
    image.width = width;
    image.height = height;
    return image;
  }
  void convert(const BgraImage& image, std::uint8_t* data) const {
    std::uint8_t* planes[3] = {data, data + lumaBytes(), data + lumaBytes() + chromaBytes()};
    const int strides[3] = {width, chromaWidth(), chromaWidth()};
    bgraToYuv420(image, planes, strides);
  }
};

}  // namespace media

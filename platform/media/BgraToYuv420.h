#pragma once

#include "platform/media/BgraImage.h"

#include <cstdint>

namespace media {

// BGRA (B,G,R,X bytes) to planar YUV 4:2:0, BT.601 limited range, the same
// size: each chroma sample is the mean of its 2x2 pixels (the last column or
// row stands for the missing one at odd sizes). swscale's generic path runs
// a scaling filter even at 1:1, ~4x slower at 1080p, the largest cost of a
// recording after x264 itself.
// Thread: any; it only reads `image` and writes the planes.
void bgraToYuv420(const BgraImage& image, std::uint8_t* const planes[3], const int strides[3]);

}  // namespace media

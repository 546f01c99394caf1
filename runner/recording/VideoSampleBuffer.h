#pragma once

#include <QByteArray>

#include <cstdint>

namespace runner {

// One captured video frame: 32-bit BGRA pixels with its capture-clock timing.
// The pixels are implicitly shared, so handing a frame to the writer's worker
// copies nothing; the encoder reads them once, while converting to YUV.
struct VideoSampleBuffer {
  std::int64_t presentationTimeNs = 0;
  std::int64_t durationNs = 0;
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
  QByteArray pixels;  // empty: the frame carries no image
};

}  // namespace runner

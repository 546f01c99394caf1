#pragma once

#include <cstdint>

namespace media {

// A view of one 32-bit BGRA picture; the writer reads it during the call only.
struct BgraImage {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
};

}  // namespace media

#pragma once

#include <cstdint>
#include <vector>

namespace runner {

// Mono 48 kHz samples placed on the mix timeline, waiting to be mixed.
struct AudioChunk {
  std::vector<float> data;
  std::int64_t startFrame = 0;
  std::int64_t frameCount = 0;  // data.size()

  std::int64_t endFrame() const { return startFrame + frameCount; }
};

}  // namespace runner

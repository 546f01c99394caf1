#pragma once

#include <cstdint>

namespace platform::capture {

// The one clock every capture stream stamps its buffers with (screen frames
// and audio alike), so writers can line them up: the monotonic clock, in ns.
std::int64_t captureClockNowNs();

}  // namespace platform::capture

/*
 * Reads the monotonic clock as nanoseconds: 2 s and 5 ns give 2,000,000,005.
 */
#include "platform/capture/CaptureClock.h"

#include <time.h>

namespace platform::capture {

std::int64_t captureClockNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace platform::capture

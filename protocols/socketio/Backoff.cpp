/*
 * Computes the wait before a reconnection attempt from its number and a random value the caller
 * supplies, with no state kept between calls.
 */
#include "protocols/socketio/Backoff.h"

#include <algorithm>
#include <cmath>

namespace socketio {

Backoff::Backoff(std::chrono::milliseconds min, std::chrono::milliseconds max, double randomizationFactor)
    : min_(double(std::max<std::chrono::milliseconds::rep>(min.count(), 0))),
      max_(std::max(min_, double(max.count()))),
      randomizationFactor_(std::clamp(randomizationFactor, 0.0, 1.0)) {}

std::chrono::milliseconds Backoff::delay(int attempt, double unit) const {
  double base = min_;
  // With 1000 and 5000 ms, attempt 4 doubles to 8000 and is then cut to 5000.
  for (int i = 1; i < attempt && base < max_; ++i) base *= 2;
  base = std::min(base, max_);
  const double spread = randomizationFactor_ * (2 * std::clamp(unit, 0.0, 1.0) - 1);
  // Clamped again because upward spread could pass the maximum.
  const double value = std::clamp(base * (1 + spread), 0.0, max_);
  return std::chrono::milliseconds(std::llround(value));
}

}  // namespace socketio

#pragma once

#include <chrono>

namespace socketio {

// Reconnection delays: the minimum doubled per attempt up to the maximum,
// spread by ±randomizationFactor so that many clients do not return at once.
class Backoff {
 public:
  Backoff(std::chrono::milliseconds min, std::chrono::milliseconds max, double randomizationFactor);

  // attempt counts from 1; unit is a random number in [0, 1), 0.5 gives no spread.
  std::chrono::milliseconds delay(int attempt, double unit) const;

 private:
  double min_;
  double max_;
  double randomizationFactor_;
};

}  // namespace socketio

#pragma once

#include <chrono>

namespace app {

// How RetryHelper retries one operation.
struct RetryConfig {
  int maxAttempts = 1;  // the first attempt included
  std::chrono::milliseconds initialDelay{0};  // base of the back-off
  std::chrono::milliseconds maxDelay{0};      // cap of the bound of one wait
  double backoffMultiplier = 1.0;              // growth of the bound per attempt
};

}  // namespace app

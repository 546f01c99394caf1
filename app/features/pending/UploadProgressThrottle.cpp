#include "features/pending/UploadProgressThrottle.h"

#include "utils/Clock.h"

namespace app {

UploadProgressThrottle::UploadProgressThrottle(const Clock& clock) : clock_(clock), lastTime_(clock.now()) {}

bool UploadProgressThrottle::admit(double fraction) {
  const QDateTime now = clock_.now();
  // A small tolerance, so that steps of exactly one hundredth are not lost to rounding.
  const bool grown = fraction - lastFraction_ >= kMinStep - 1e-9;
  const bool late = lastTime_.msecsTo(now) >= kMinIntervalMs;
  if (!grown && !late && fraction < kAlwaysFrom) return false;
  lastFraction_ = fraction;
  lastTime_ = now;
  return true;
}

}  // namespace app

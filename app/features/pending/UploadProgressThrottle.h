#pragma once

#include "utils/Clock.h"

#include <QDateTime>

namespace app {


// Lets an upload's progress reach the pending item only when it has grown
// by a hundredth, a quarter second has passed, or it is nearly done.
class UploadProgressThrottle {
 public:
  static constexpr double kMinStep = 0.01;
  static constexpr qint64 kMinIntervalMs = 250;
  static constexpr double kAlwaysFrom = 0.99;

  // Starts at fraction 0 at the clock's now.
  explicit UploadProgressThrottle(const Clock& clock);

  // True when `fraction` is to be shown; it is then remembered with the time.
  bool admit(double fraction);
  double lastFraction() const { return lastFraction_; }

 private:
  const Clock& clock_;
  double lastFraction_ = 0.0;
  QDateTime lastTime_;
};

}  // namespace app

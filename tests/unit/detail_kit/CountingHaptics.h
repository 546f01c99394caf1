/*
 * Routes haptic calls into two public counters by installing itself at construction; destruction
 * sets the current instance to null, not back to an earlier one.
 */
#pragma once

#include "widgets/detail_kit/HapticFeedback.h"

namespace detailkit {

// Counts the taps while installed.
class CountingHaptics : public app::HapticFeedback {
 public:
  CountingHaptics() { app::HapticFeedback::setCurrent(this); }
  ~CountingHaptics() override { app::HapticFeedback::setCurrent(nullptr); }
  void light() override { ++lights; }
  void medium() override { ++mediums; }
  int lights = 0;
  int mediums = 0;
};

}  // namespace detailkit

/*
 * Feeds one throttle a series of upload fractions on a virtual clock and checks which of them it
 * lets through.
 */
#include "features/pending/UploadProgressThrottle.h"

#include "utils/VirtualClock.h"

#include <gtest/gtest.h>

namespace {

TEST(UploadProgressThrottle, AdmitsGrowthTimeOrTheEnd) {
  struct Step {
    const char* name;
    int advanceMs;
    double fraction;
    bool admitted;
  };
  // Each row moves the clock, then reports; times add up.
  const std::vector<Step> steps = {
      {"tiny growth at once", 0, 0.001, false},
      {"still below a hundredth", 100, 0.009, false},
      {"a hundredth since the last shown", 10, 0.010, true},
      {"tiny growth again", 100, 0.011, false},
      {"249 ms after the last shown", 149, 0.012, false},
      {"250 ms after the last shown", 1, 0.013, true},
      {"a shrinking report inside the window", 10, 0.005, false},
      {"nearly done always passes", 1, 0.99, true},
      {"and again", 1, 0.995, true},
  };
  app::VirtualClock clock;
  app::UploadProgressThrottle throttle(clock);
  // The rows share one throttle, so their order matters: 0.010 is admitted at 110 ms, and 0.013
  // passes at 360 ms because 250 ms have gone by, although it grew by just 0.003.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    clock.advance(std::chrono::milliseconds(s.advanceMs));
    EXPECT_EQ(throttle.admit(s.fraction), s.admitted);
  }
  EXPECT_DOUBLE_EQ(throttle.lastFraction(), 0.995);
}

}  // namespace

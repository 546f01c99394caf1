/*
 * Checks the reconnect delay as a pure function of the attempt number, counted from 1, and a
 * random draw passed in by the caller. Because the draw is an argument, the jitter can be tested
 * against exact milliseconds.
 */
#include "protocols/socketio/Backoff.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using socketio::Backoff;

namespace {

TEST(Backoff, DoublesFromFiveToTenSecondsWithinTheJitterBand) {
  const Backoff backoff(5000ms, 10000ms, 0.5);
  struct Case {
    const char* name;
    int attempt;
    double unit;
    std::chrono::milliseconds expected;
  };
  // The expected values follow base * (1 + 0.5 * (2 * unit - 1)), capped again after the spread. A
  // draw of 0.25 gives 5000 * 0.75 = 3750, and 0.999999 gives 7499.995, rounded to 7500.
  const std::vector<Case> cases = {
      {"first attempt, no spread", 1, 0.5, 5000ms},
      {"second attempt doubles", 2, 0.5, 10000ms},
      {"third attempt stays at the maximum", 3, 0.5, 10000ms},
      {"fifth attempt stays at the maximum", 5, 0.5, 10000ms},
      {"lowest draw halves the first delay", 1, 0.0, 2500ms},
      {"highest draw adds half to the first delay", 1, 0.999999, 7500ms},
      {"a quarter draw", 1, 0.25, 3750ms},
      {"lowest draw at the maximum", 4, 0.0, 5000ms},
      {"highest draw never passes the maximum", 4, 0.999999, 10000ms},
      {"a huge attempt number does not overflow", 1000000, 0.5, 10000ms},
      {"draws outside [0, 1) are clamped", 1, 7.0, 7500ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(backoff.delay(c.attempt, c.unit), c.expected);
  }
}

TEST(Backoff, WithoutRandomizationTheDrawDoesNotMatter) {
  const Backoff backoff(1000ms, 5000ms, 0.0);
  for (double unit : {0.0, 0.3, 0.99}) {
    EXPECT_EQ(backoff.delay(1, unit), 1000ms);
    // Two doublings make 4000; a third would make 8000 and is held at the maximum of 5000.
    EXPECT_EQ(backoff.delay(3, unit), 4000ms);
    EXPECT_EQ(backoff.delay(4, unit), 5000ms);
  }
}

}  // namespace

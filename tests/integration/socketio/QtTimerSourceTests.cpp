/*
 * Runs single-shot timers on the real event loop, so each test waits on a condition instead of
 * reading results straight after a start. Callbacks write to locals of the test, and what those
 * hold at the end shows which timers fired and in which order. Negative checks rest on a later
 * timer that does fire, after which the event queue is drained.
 */
#include "TestWait.h"

#include "protocols/socketio/QtTimerSource.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

using namespace std::chrono_literals;
using socketio::QtTimerSource;

namespace {

TEST(QtTimerSource, FiresInDueOrderAndNotWhenCancelled) {
  QtTimerSource timers;
  QStringList fired;
  timers.startSingleShot(40ms, [&] { fired << "late"; });
  const auto cancelled = timers.startSingleShot(10ms, [&] { fired << "cancelled"; });
  timers.startSingleShot(20ms, [&] { fired << "early"; });
  timers.cancel(cancelled);
  timers.cancel(cancelled);  // twice is harmless

  ASSERT_TRUE(testsupport::waitUntil([&] { return fired.size() == 2; }, 2000));
  testsupport::drainEvents();
  EXPECT_EQ(fired, (QStringList{"early", "late"}));
}

TEST(QtTimerSource, DelaysBeyondTheTimerRangeWaitInsteadOfWrapping) {
  QtTimerSource timers;
  QStringList fired;
  // 2^32 ms wraps to 0 in an int, 2^32 + 5 ms to 5.
  timers.startSingleShot(4294967296ms, [&] { fired << "2^32"; });
  timers.startSingleShot(4294967301ms, [&] { fired << "2^32 + 5"; });
  // Wrapped delays of 0 and 5 ms would come due before this 30 ms timer, so once it has fired, an
  // entry from either long timer would already be in the list.
  timers.startSingleShot(30ms, [&] { fired << "marker"; });

  ASSERT_TRUE(testsupport::waitUntil([&] { return fired.contains("marker"); }, 2000));
  testsupport::drainEvents();
  EXPECT_EQ(fired, QStringList{"marker"});
}

TEST(QtTimerSource, ACallbackMayStartTimersOrEndTheSource) {
  auto timers = std::make_unique<QtTimerSource>();
  int fired = 0;
  timers->startSingleShot(0ms, [&] {
    ++fired;
    timers->startSingleShot(0ms, [&] {
      ++fired;
      // Destroys the source while its own callback is still running, so the source must not touch
      // its members once a callback returns.
      timers.reset();
    });
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return !timers; }, 2000));
  EXPECT_EQ(fired, 2);
}

}  // namespace

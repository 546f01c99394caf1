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

TEST(QtTimerSource, ACallbackMayStartTimersOrEndTheSource) {
  auto timers = std::make_unique<QtTimerSource>();
  int fired = 0;
  timers->startSingleShot(0ms, [&] {
    ++fired;
    timers->startSingleShot(0ms, [&] {
      ++fired;
      timers.reset();
    });
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return !timers; }, 2000));
  EXPECT_EQ(fired, 2);
}

}  // namespace

#include "SessionTestKit.h"
#include "TestWait.h"
#include "utils/SystemClock.h"
#include "utils/VirtualClock.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using namespace std::chrono_literals;
using app::ClockTimer;
using app::VirtualClock;

TEST(VirtualClockTests, FiresDueTimersInDueOrderWithTheirOwnTimeAndStartOrderForTies) {
  VirtualClock clock;
  const QDateTime start = clock.now();
  QStringList fired;
  auto note = [&](const char* name) {
    return [&fired, &clock, start, name] {
      fired << QStringLiteral("%1@%2").arg(QLatin1String(name)).arg(start.msecsTo(clock.now()));
    };
  };
  ClockTimer late = clock.singleShot(300ms, note("late"));
  ClockTimer early = clock.singleShot(100ms, note("early"));
  ClockTimer tieA = clock.singleShot(200ms, note("tieA"));
  ClockTimer tieB = clock.singleShot(200ms, note("tieB"));
  ClockTimer beyond = clock.singleShot(1000ms, note("beyond"));

  clock.advance(299ms);
  EXPECT_EQ(fired, (QStringList{"early@100", "tieA@200", "tieB@200"}));
  EXPECT_TRUE(late.isActive());
  EXPECT_FALSE(early.isActive());
  clock.advance(1ms);
  EXPECT_EQ(fired.last(), "late@300");
  EXPECT_EQ(start.msecsTo(clock.now()), 300);
  EXPECT_EQ(clock.pendingTimers(), 1);
  EXPECT_EQ(clock.nextDue(), start.addMSecs(1000));
}

TEST(VirtualClockTests, TimersStartedByCallbacksFireWithinTheSameStep) {
  VirtualClock clock;
  const QDateTime start = clock.now();
  QList<qint64> fired;
  ClockTimer second;
  ClockTimer first = clock.singleShot(10min, [&] {
    fired << start.msecsTo(clock.now());
    second = clock.singleShot(5min, [&] { fired << start.msecsTo(clock.now()); });
  });
  clock.advance(1h);
  EXPECT_EQ(fired, (QList<qint64>{600000, 900000}));
  EXPECT_EQ(clock.now(), start.addSecs(3600));
}

TEST(VirtualClockTests, CancelledOrDroppedTimersNeverFire) {
  VirtualClock clock;
  int fired = 0;
  ClockTimer cancelled = clock.singleShot(1s, [&] { ++fired; });
  cancelled.cancel();
  { ClockTimer dropped = clock.singleShot(1s, [&] { ++fired; }); }
  ClockTimer replaced = clock.singleShot(1s, [&] { ++fired; });
  replaced = clock.singleShot(5s, [&] { fired += 10; });
  clock.advance(2s);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(clock.pendingTimers(), 1);
  clock.advance(3s);
  EXPECT_EQ(fired, 10);
}

TEST(VirtualClockTests, RepeatingTimerFiresEveryIntervalUntilCancelledFromItsOwnCallback) {
  VirtualClock clock;
  int ticks = 0;
  ClockTimer tick;
  tick = clock.repeating(30s, [&] {
    if (++ticks == 4) tick.cancel();
  });
  clock.advance(119s);
  EXPECT_EQ(ticks, 3);
  clock.advance(10min);
  EXPECT_EQ(ticks, 4);
  EXPECT_FALSE(tick.isActive());
}

TEST(VirtualClockTests, SleepResumesTheCoroutineWhenTimeReachesIt) {
  VirtualClock clock;
  const QDateTime start = clock.now();
  QList<qint64> resumedAt;
  auto sleeper = [&]() -> QCoro::Task<> {
    co_await clock.sleep(2s);
    resumedAt << start.msecsTo(clock.now());
    co_await clock.sleep(3s);
    resumedAt << start.msecsTo(clock.now());
  };
  auto task = sleeper();
  clock.advance(1999ms);
  EXPECT_TRUE(resumedAt.isEmpty());
  clock.advance(10s);
  EXPECT_EQ(resumedAt, (QList<qint64>{2000, 5000}));
  EXPECT_TRUE(task.isReady());
}

TEST(SystemClockTests, SingleShotFiresOnceAndACancelledOneNever) {
  app::SystemClock clock;
  int fired = 0;
  int cancelledFired = 0;
  ClockTimer timer = clock.singleShot(5ms, [&] { ++fired; });
  ClockTimer cancelled = clock.singleShot(5ms, [&] { ++cancelledFired; });
  cancelled.cancel();
  ASSERT_TRUE(testsupport::waitUntil([&] { return fired > 0; }, 2000));
  testsupport::drainEvents();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(cancelledFired, 0);
  EXPECT_FALSE(timer.isActive());
}

TEST(SystemClockTests, DelayBeyondQTimersRangeDoesNotFireEarly) {
  // 30 days do not fit QTimer's int of milliseconds.
  app::SystemClock clock;
  bool fired = false;
  ClockTimer timer = clock.singleShot(std::chrono::hours(24 * 30), [&] { fired = true; });
  testsupport::waitUntil([] { return false; }, 50);
  EXPECT_FALSE(fired);
  EXPECT_TRUE(timer.isActive());
}

}  // namespace

/*
 * Checks the timers of a virtual clock and of the system clock. The virtual one moves only in
 * advance(), which runs due callbacks before it returns, so its tests compare exact times. The
 * system clock needs a running event loop, so its tests wait with a time limit. A ClockTimer is
 * the handle that keeps a timer going: cancelling, dropping or replacing it stops the timer, which
 * is why the tests hold on to their handles.
 */
#include "SessionTestKit.h"
#include "TestWait.h"
#include "utils/SystemClock.h"
#include "utils/VirtualClock.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using app::ClockTimer;
using app::VirtualClock;

// Counts the events of one type the application delivers.
class EventTypeCounter : public QObject {
 public:
  // The count belongs to the caller and must outlive the filter.
  EventTypeCounter(QEvent::Type type, int* count) : type_(type), count_(count) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) ++*count_;
    // The event is only counted; returning true would keep it from its receiver.
    return false;
  }

 private:
  QEvent::Type type_;
  int* count_;
};

TEST(VirtualClockTests, FiresDueTimersInDueOrderWithTheirOwnTimeAndStartOrderForTies) {
  VirtualClock clock;
  const QDateTime start = clock.now();
  QStringList fired;
  // Builds a callback that notes its name and the clock's time in milliseconds since the start,
  // such as "early@100".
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

  // One step over three due times. Each callback still sees its own due time and not 299, and the
  // two timers at 200 run in the order they were started.
  clock.advance(299ms);
  EXPECT_EQ(fired, (QStringList{"early@100", "tieA@200", "tieB@200"}));
  EXPECT_TRUE(late.isActive());
  EXPECT_FALSE(early.isActive());
  // Reaches 300 exactly, which is enough for a timer to be due.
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
  // Kept outside the callback, because a handle local to it would be dropped at its end and stop
  // the new timer.
  ClockTimer second;
  ClockTimer first = clock.singleShot(10min, [&] {
    fired << start.msecsTo(clock.now());
    second = clock.singleShot(5min, [&] { fired << start.msecsTo(clock.now()); });
  });
  clock.advance(1h);
  // The second delay counts from the moment the first timer fired: 600000 ms plus 300000 ms gives
  // 900000, still within the hour.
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
  // The assignment stops the old timer of 1 s; the new one is due at 5 s.
  replaced = clock.singleShot(5s, [&] { fired += 10; });
  clock.advance(2s);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(clock.pendingTimers(), 1);
  clock.advance(3s);
  // Exactly 10: any of the stopped timers would have added 1.
  EXPECT_EQ(fired, 10);
}

TEST(VirtualClockTests, RepeatingTimerFiresEveryIntervalUntilCancelledFromItsOwnCallback) {
  VirtualClock clock;
  int ticks = 0;
  ClockTimer tick;
  // The handle is declared first, so that the callback can refer to it and cancel it.
  tick = clock.repeating(30s, [&] {
    if (++ticks == 4) tick.cancel();
  });
  // By 119 s the timer has fired at 30, 60 and 90 s. The fourth tick at 120 s cancels it, so the
  // next ten minutes add no more.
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
  // Runs at once up to the first sleep, which therefore counts from the clock's start.
  auto task = sleeper();
  clock.advance(1999ms);
  EXPECT_TRUE(resumedAt.isEmpty());
  // One step covers both sleeps: the second begins at 2000 ms, when the first ended, and so ends
  // at 5000 ms.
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
  // A last chance for the cancelled timer, whose delay was the same, to fire wrongly.
  testsupport::drainEvents();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(cancelledFired, 0);
  EXPECT_FALSE(timer.isActive());
}

TEST(SystemClockTests, DelayBeyondQTimersRangeDoesNotFireEarly) {
  // 30 days do not fit QTimer's int of milliseconds.
  app::SystemClock clock;
  bool fired = false;
  // The delay is 2592000000 ms, above the int limit of 2147483647.
  ClockTimer timer = clock.singleShot(std::chrono::hours(24 * 30), [&] { fired = true; });
  // The condition never holds, so this just keeps events running for 50 ms.
  testsupport::waitUntil([] { return false; }, 50);
  EXPECT_FALSE(fired);
  EXPECT_TRUE(timer.isActive());
}

// A clock timer is an id of its thread's event dispatcher: starting,
// cancelling or firing one posts nothing (a timer object per single shot
// was deleted later, one more event and wake-up for every piece of a stream).
TEST(SystemClockTests, SingleShotsStartedCancelledOrFiredPostNoEvents) {
  app::SystemClock clock;
  // Deletes left over from earlier tests must not be counted.
  testsupport::drainEvents();
  int deferredDeletes = 0;
  EventTypeCounter counter(QEvent::DeferredDelete, &deferredDeletes);
  QCoreApplication::instance()->installEventFilter(&counter);
  int fired = 0;
  for (int i = 0; i < 500; ++i) {
    // The handle is dropped at the end of each round, so this starts and cancels 500 timers.
    ClockTimer cancelled = clock.singleShot(1h, [] {});
  }
  std::vector<ClockTimer> due;
  for (int i = 0; i < 50; ++i) due.push_back(clock.singleShot(1ms, [&] { ++fired; }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return fired == 50; }, 2000));
  // Dropping the handles of timers that have fired must post nothing either.
  due.clear();
  // A turn of a running loop: deferred deletes wait for one.
  QEventLoop loop;
  ClockTimer quit = clock.singleShot(20ms, [&] { loop.quit(); });
  loop.exec();
  QCoreApplication::instance()->removeEventFilter(&counter);
  EXPECT_EQ(deferredDeletes, 0);
}

// What a callback may do with timers: drop its own handle and start another,
// cancel a repeating one from inside it; a timer started on a worker thread
// fires on that thread.
TEST(SystemClockTests, ACallbackMayDropItsTimerAndTimersFireOnTheirOwnThread) {
  app::SystemClock clock;
  // An optional, so that the callback can destroy the handle with reset().
  std::optional<ClockTimer> first;
  ClockTimer second;
  int secondFired = 0;
  first = clock.singleShot(1ms, [&] {
    // The handle goes while its callback is still running. The callback uses its captures on the
    // next line, so they have to survive that.
    first.reset();
    second = clock.singleShot(1ms, [&] { ++secondFired; });
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return secondFired == 1; }, 2000));
  EXPECT_FALSE(second.isActive());

  int ticks = 0;
  ClockTimer repeating;
  repeating = clock.repeating(1ms, [&] {
    if (++ticks == 3) repeating.cancel();
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return ticks >= 3; }, 2000));
  // Thirty more milliseconds would give a timer of 1 ms time to tick again if the cancel had not
  // worked.
  testsupport::waitUntil([] { return false; }, 30);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(repeating.isActive());

  QThread worker;
  worker.start();
  QObject context;
  context.moveToThread(&worker);
  // Written on the worker and read by the test's thread, hence atomic.
  std::atomic<QThread*> firedOn{nullptr};
  std::optional<ClockTimer> onWorker;
  // The context lives on the worker, so the timer is started there. The blocking call returns only
  // when that is done, which keeps the captured references valid.
  QMetaObject::invokeMethod(
      &context, [&] { onWorker = clock.singleShot(1ms, [&] { firedOn = QThread::currentThread(); }); },
      Qt::BlockingQueuedConnection);
  ASSERT_TRUE(testsupport::waitUntil([&] { return firedOn.load() != nullptr; }, 2000));
  EXPECT_EQ(firedOn.load(), &worker);
  // Dropped on the thread the timer belongs to, and before quit(), since a blocking call needs the
  // worker's loop to answer it.
  QMetaObject::invokeMethod(&context, [&] { onWorker.reset(); }, Qt::BlockingQueuedConnection);
  worker.quit();
  // A QThread must have finished before it is destroyed.
  worker.wait();
}

}  // namespace

// The start-up runner's step kinds on a call recorder, and the temporary
// directory's retries on virtual time.
#include "LogCapture.h"
#include "SessionTestKit.h"

#include "features/shell/AppStartup.h"
#include "features/shell/StartupSequence.h"
#include "utils/Clock.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;
using app::StartupSequence;
using Kind = StartupSequence::Kind;
using Event = StartupSequence::Event;

namespace {

// Runs start-up steps that sleep on a virtual clock, so their order and timing can be checked
// exactly without real waiting. The fixture's observer passes each step event to the recorder,
// which keeps it as "step:event" text, and the tests compare the whole list. Steps are added
// first, then the run is started and the clock moved forward to release the sleeping ones. The
// temporary directory test stands apart, with its own clock and log for each case.
struct Recorder {
  QStringList events;
  void record(const QString& step, Event event) {
    const char* what = event == Event::began ? "began" : event == Event::finished ? "finished" : "failed";
    events.append(step + QLatin1Char(':') + QLatin1String(what));
  }
};

// A step that waits `delay` of virtual time, then fails when asked to.
std::function<QCoro::Task<>()> stepAfter(std::chrono::milliseconds delay, bool fails = false) {
  // The captures live in this lambda object and not in the coroutine's frame, so the stored step
  // must outlive the task it returns.
  return [delay, fails]() -> QCoro::Task<> {
    // With no delay the step doesn't suspend and ends within the call that starts it.
    if (delay.count() > 0) {
      auto wait = app::Clock::current().sleep(delay);
      co_await wait;
    }
    if (fails) throw std::runtime_error("step broke");
  };
}

int warnings(const sessiontest::LogCapture& log) {
  int n = 0;
  for (const app::Logger::Record& r : log.records()) n += r.level == app::Logger::Level::warning;
  return n;
}

class StartupSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sequence.setObserver([this](const QString& step, Event event) { recorder.record(step, event); });
  }

  // The first advance releases sleeps begun as soon as run() is called. The second covers those
  // still pending once run() itself has ended, since it does not wait for started or deferred
  // steps.
  void runToEnd() {
    auto task = sequence.run();
    time.clock.advance(10s);
    QCoro::waitFor(std::move(task));
    time.clock.advance(10s);
  }

  // Members are built in this order: virtual time is in place before the sequence, and the logger
  // exists before it is handed over.
  sessiontest::VirtualTime time;
  sessiontest::LogCapture log;
  app::Logger logger{QStringLiteral("Main")};
  StartupSequence sequence{logger};
  Recorder recorder;
};

TEST_F(StartupSequenceTest, WaitedStepsRunInOrderAndStartedOnesRunBesideThem) {
  sequence.add("window", Kind::started, stepAfter(300ms));
  sequence.add("config", Kind::waited, stepAfter(100ms));
  sequence.add("holders", Kind::waited, stepAfter(0ms));
  runToEnd();
  // The started window step is still running when the config step begins and ends.
  EXPECT_EQ(recorder.events, (QStringList{"window:began", "config:began", "config:finished", "holders:began",
                                          "holders:finished", "window:finished"}));
}

TEST_F(StartupSequenceTest, AFailingDeferredTaskLeavesTheOthersRunningAndStartUpGoesOn) {
  // The deferred steps begin in the order added but end by delay: 50 ms, 100 ms, then 200 ms.
  // RootView.run needs no time, so it finishes before the first of them.
  sequence.add("AnalyticsService.initialize", Kind::deferred, stepAfter(200ms));
  sequence.add("HotkeyService.initialize", Kind::deferred, stepAfter(50ms, true));
  sequence.add("DictationHUD.preload", Kind::deferred, stepAfter(100ms));
  sequence.add("RootView.run", Kind::waited, stepAfter(0ms));
  runToEnd();

  EXPECT_EQ(recorder.events,
            (QStringList{"AnalyticsService.initialize:began", "HotkeyService.initialize:began",
                         "DictationHUD.preload:began", "RootView.run:began", "RootView.run:finished",
                         "HotkeyService.initialize:failed", "DictationHUD.preload:finished",
                         "AnalyticsService.initialize:finished"}));
  EXPECT_TRUE(log.has("⚠️ Deferred init failed: HotkeyService.initialize"));
}

// Both steps fail in the same way and only their kind differs: after the guarded one the run moves
// on, after the waited one it stops, so "never" has no events at all.
TEST_F(StartupSequenceTest, AGuardedFailureIsLoggedAndAWaitedFailureEndsTheRun) {
  sequence.add("vibrancy", Kind::guarded, stepAfter(0ms, true));
  sequence.add("config", Kind::waited, stepAfter(0ms, true));
  sequence.add("never", Kind::waited, stepAfter(0ms));
  // The failure surfaces where the run is awaited, so a small coroutine awaits it and its outcome
  // is examined. The sequence is passed as a parameter because parameters are kept in the
  // coroutine's frame.
  const auto outcome = sessiontest::run(
      [](StartupSequence& s) -> QCoro::Task<bool> {
        auto task = s.run();
        co_await task;
        co_return true;
      }(sequence));
  EXPECT_TRUE(sessiontest::failureOf<std::runtime_error>(outcome).has_value());
  EXPECT_EQ(recorder.events, (QStringList{"vibrancy:began", "vibrancy:failed", "config:began", "config:failed"}));
  EXPECT_TRUE(log.has("⚠️ Start-up step failed: vibrancy"));
}

TEST_F(StartupSequenceTest, ASwappedStepKeepsItsPlace) {
  QStringList ran;
  sequence.addAction("a", [&] { ran << "a"; });
  sequence.addAction("b", [&] { ran << "b"; });
  // The new step takes over both the name and the position: "a'" runs before "b", and the old
  // action doesn't run. An unknown name is reported by false and adds nothing.
  EXPECT_TRUE(sequence.replace("a", [&]() -> QCoro::Task<> {
    ran << "a'";
    co_return;
  }));
  EXPECT_FALSE(sequence.replace("missing", {}));
  runToEnd();
  EXPECT_EQ(ran, (QStringList{"a'", "b"}));
}

TEST(TemporaryDirectory, RetriesTwiceWithGrowingWaitsThenGivesUpQuietly) {
  struct Case {
    const char* name;
    int failures;          // tries that fail before one succeeds
    qint64 expectedWaitMs;  // virtual time start-up spends
    int expectedWarnings;
    bool givesUp;
  };
  // Three tries is the limit, so two failures and five cost the same 600 ms of waiting. Two
  // failures log two warnings; giving up logs four, one more than its three failed tries.
  const std::vector<Case> cases = {
      {"first try works", 0, 0, 0, false},
      {"fails twice then works", 2, 600, 2, false},
      {"never works", 5, 600, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh clock and log for each case keep earlier waits and warnings out of its counts.
    sessiontest::VirtualTime time;
    sessiontest::LogCapture log;
    int tries = 0;
    const QDateTime start = time.clock.now();
    auto task = app::AppStartup::ensureTemporaryDirectory([&](QString* error) {
      ++tries;
      *error = QStringLiteral("disk gone");
      // With failures = 2, tries 1 and 2 return false and try 3 returns true. The error text is
      // filled in even on success, so the return value alone has to decide.
      return tries > c.failures;
    });
    while (!task.isReady()) time.clock.advance(10ms);
    QCoro::waitFor(std::move(task));
    // Integer division rounds down to the 10 ms step in which the clock is moved, so 607 would
    // count as 600.
    EXPECT_EQ(start.msecsTo(time.clock.now()) / 10 * 10, c.expectedWaitMs);
    EXPECT_EQ(warnings(log), c.expectedWarnings);
    EXPECT_EQ(log.has("after 3 attempts"), c.givesUp);
    // Five planned failures would need a sixth try, but min(6, 3) gives 3; with none planned it is
    // min(1, 3) = 1.
    EXPECT_EQ(tries, std::min(c.failures + 1, 3));
  }
}

}  // namespace

/*
 * Checks the retry loop: how often the operation runs, how long the waits are, which failure comes
 * out and what is logged. Time is virtual, so a test with waits starts withRetry, advances the
 * clock past them and then collects the outcome. The operation notes the clock at each attempt,
 * and the differences are the waits. A seeded generator makes the random waits repeatable; the
 * helper holds it as shared state, so it is taken back after each test.
 */
#include "LogCapture.h"
#include "SessionTestKit.h"
#include "services/RetryHelper.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using app::RetryConfig;
using app::RetryHelper;

// A type of its own tells the operation's failure apart from an error raised by the helper itself.
struct Flaky : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Fails until `failures` attempts have run, noting the virtual time of each attempt.
struct Operation {
  app::VirtualClock& clock;
  int failures;
  QList<QDateTime> attempts;

  // The returned function captures `this`, so the Operation must stay alive and in place until the
  // task has finished.
  std::function<QCoro::Task<int>()> fn() {
    return [this]() -> QCoro::Task<int> {
      attempts << clock.now();
      // The attempt is counted before this check. With failures = 2, attempts 1 and 2 throw "flaky
      // 1" and "flaky 2", and attempt 3 returns 3 * 10 = 30.
      if (attempts.size() <= failures) throw Flaky(QStringLiteral("flaky %1").arg(attempts.size()).toStdString());
      co_return int(attempts.size()) * 10;
    };
  }
};

class RetryHelperTest : public ::testing::Test {
 protected:
  // The helper is lent a pointer to a generator local to a test; dropping it keeps later tests
  // from using a destroyed object.
  void TearDown() override { RetryHelper::setRandomGenerator(nullptr); }

  sessiontest::VirtualTime time_;
  sessiontest::LogCapture log_;
};

TEST_F(RetryHelperTest, WaitsAreSeededFullJitterUnderTheGrowingCappedBound) {
  struct Case {
    const char* name;
    RetryConfig config;
    QList<qint64> bounds;  // before attempts 2, 3, ...
  };
  // The bound before attempt n is the initial delay times the multiplier to the power n - 1, cut
  // at the cap. In the first row 1000 ms gives 2000, 4000, 8000 and 16000, then 32000 is cut to
  // 30000. With 1.5 it is 1500, 2250, 3375.
  const std::vector<Case> cases = {
      {"doubling, capped at 30 s", {7, 1000ms, 30000ms, 2.0}, {2000, 4000, 8000, 16000, 30000, 30000}},
      {"multiplier 1.5", {4, 1000ms, 60000ms, 1.5}, {1500, 2250, 3375}},
      {"no initial delay", {4, 0ms, 30000ms, 2.0}, {0, 0, 0}},
      {"cap below the first bound", {3, 1000ms, 700ms, 2.0}, {700, 700}},
  };
  for (const Case& c : cases) {
    QRandomGenerator seeded(20250106);
    // The same seed gives the same draws. The two generators stay in step only if the helper draws
    // exactly once for each wait.
    QRandomGenerator replay(20250106);
    RetryHelper::setRandomGenerator(&seeded);
    Operation op{time_.clock, c.config.maxAttempts};
    auto task = RetryHelper::withRetry<int>(op.fn(), c.config, "upload");
    // A QCoro task starts at once, so the first attempt has already run and its wait is pending.
    // One advance also has to carry the waits that begin during it; 24 hours is far beyond their
    // sum, at most 90 s in the first row.
    time_.clock.advance(24h);
    const auto outcome = sessiontest::run(std::move(task));
    EXPECT_TRUE(sessiontest::failureOf<Flaky>(outcome)) << c.name;

    ASSERT_EQ(op.attempts.size(), c.bounds.size() + 1) << c.name;
    for (int i = 0; i < c.bounds.size(); ++i) {
      const qint64 waited = op.attempts[i].msecsTo(op.attempts[i + 1]);
      // bounded() excludes its upper limit, so the + 1 makes the bound itself a possible wait.
      EXPECT_EQ(waited, replay.bounded(c.bounds[i] + 1)) << c.name << " before attempt " << i + 2;
      EXPECT_LE(waited, c.bounds[i]) << c.name;
      EXPECT_TRUE(log_.has(QStringLiteral("upload: Waiting %1ms before attempt %2").arg(waited).arg(i + 2))) << c.name;
    }
    log_.clear();
  }
}

TEST_F(RetryHelperTest, DrawsCoverTheWholeRangeWithBothEnds) {
  const RetryConfig config{2, 2ms, 100ms, 1.0};
  QSet<qint64> seen;
  // Multiplier 1.0 keeps the bound at 2 ms, so 0, 1 and 2 are the possible draws. In 400 draws the
  // chance of missing one of them is negligible.
  for (int i = 0; i < 400; ++i) seen.insert(RetryHelper::waitBeforeAttempt(2, config));
  EXPECT_EQ(seen, (QSet<qint64>{0, 1, 2}));
}

TEST_F(RetryHelperTest, SuccessOnTheThirdAttemptReturnsItsResult) {
  Operation op{time_.clock, 2};
  auto task = RetryHelper::withRetry<int>(op.fn(), {5, 100ms, 1000ms, 2.0}, "init");
  time_.clock.advance(1h);
  const auto outcome = sessiontest::run(std::move(task));
  EXPECT_EQ(outcome.value, 30);
  EXPECT_EQ(op.attempts.size(), 3);
  EXPECT_TRUE(log_.has("init: Attempt 3/5"));
  EXPECT_TRUE(log_.has("init: Succeeded on attempt 3"));
  EXPECT_EQ(log_.count("failed"), 2);
}

TEST_F(RetryHelperTest, FinalFailuresAreRaisedUnchanged) {
  struct Case {
    const char* name;
    int maxAttempts;
    RetryHelper::ShouldRetry shouldRetry;
    int attempts;
    QStringList lines;
  };
  const std::vector<Case> cases = {
      {"one attempt", 1, {}, 1, {"op: Attempt 1 failed", "op: Failed after 1 attempts"}},
      {"not retryable", 5, [](const std::exception_ptr&) { return false; }, 1,
       {"op: Attempt 1 failed", "op: Error is not retryable, stopping"}},
      {"attempts used up", 3, [](const std::exception_ptr&) { return true; }, 3,
       {"op: Attempt 3 failed", "op: Failed after 3 attempts"}},
  };
  for (const Case& c : cases) {
    Operation op{time_.clock, 100};
    auto task = RetryHelper::withRetry<int>(op.fn(), {c.maxAttempts, 10ms, 10ms, 2.0}, "op", c.shouldRetry);
    time_.clock.advance(1min);
    const auto outcome = sessiontest::run(std::move(task));
    const auto failure = sessiontest::failureOf<Flaky>(outcome);
    ASSERT_TRUE(failure) << c.name;
    // The number in the text is that of the last attempt, which shows that the latest failure is
    // raised and not the first.
    EXPECT_STREQ(failure->what(), QStringLiteral("flaky %1").arg(c.attempts).toUtf8().constData()) << c.name;
    EXPECT_EQ(op.attempts.size(), c.attempts) << c.name;
    int at = 0;
    for (const QString& line : c.lines) {
      // Each search starts where the previous line was found, so the lines must appear in this
      // order.
      at = log_.indexOf(line, at);
      EXPECT_GE(at, 0) << c.name << ": " << qPrintable(line);
    }
    EXPECT_EQ(log_.records()[size_t(log_.indexOf("op: Attempt 1 failed"))].error, QString("flaky 1")) << c.name;
    log_.clear();
  }
}

TEST_F(RetryHelperTest, NoAttemptsFailsWithoutRunningTheOperation) {
  Operation op{time_.clock, 0};
  // Needs no advance of the clock: with zero attempts there is nothing to wait for, and the helper
  // raises its own error.
  const auto outcome = sessiontest::run(RetryHelper::withRetry<int>(op.fn(), {0, 10ms, 10ms, 2.0}, "op"));
  const auto failure = sessiontest::failureOf<std::runtime_error>(outcome);
  ASSERT_TRUE(failure);
  EXPECT_STREQ(failure->what(), "Retry failed with unknown error");
  EXPECT_TRUE(op.attempts.isEmpty());
}

TEST_F(RetryHelperTest, AFailingRetryTestEndsTheCallWithItsOwnFailure) {
  Operation op{time_.clock, 100};
  auto shouldRetry = [](const std::exception_ptr&) -> bool { throw std::logic_error("bad test"); };
  // The retry test is asked before the first wait, so its exception ends the call without any
  // advance of the clock and replaces the operation's failure.
  const auto outcome = sessiontest::run(RetryHelper::withRetry<int>(op.fn(), {3, 10ms, 10ms, 2.0}, "op", shouldRetry));
  const auto failure = sessiontest::failureOf<std::logic_error>(outcome);
  ASSERT_TRUE(failure);
  EXPECT_STREQ(failure->what(), "bad test");
  EXPECT_EQ(op.attempts.size(), 1);
}

}  // namespace

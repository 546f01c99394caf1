#include "TestWait.h"

#include "utils/OffThread.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QThread>

#include <atomic>
#include <stdexcept>

namespace {

// Many short jobs back to back: a job that finishes while its caller is
// being suspended must resume that caller exactly once, on its own thread.
TEST(OffThread, EachCallerIsResumedOnceOnItsOwnThreadWithTheResultOrTheError) {
  constexpr int kJobs = 3000;
  int resumed = 0;
  int wrongThread = 0;
  int errors = 0;
  std::atomic<int> ranOnCaller{0};
  QThread* const caller = QThread::currentThread();
  auto body = [&]() -> QCoro::Task<> {
    for (int i = 0; i < kJobs; ++i) {
      try {
        auto job = app::offThread([i, caller, &ranOnCaller] {
          if (QThread::currentThread() == caller) ++ranOnCaller;
          // Jobs that end around the moment the caller suspends.
          for (volatile int spin = 0; spin < (i % 13) * 200; ++spin) {
          }
          if (i % 7 == 0) throw std::runtime_error("seventh");
          return i * 2;
        });
        const int doubled = co_await job;
        if (doubled == i * 2) ++resumed;
      } catch (const std::runtime_error&) {
        ++errors;
      }
      if (QThread::currentThread() != caller) ++wrongThread;
    }
  };
  auto run = body();
  ASSERT_TRUE(testsupport::waitUntil([&] { return resumed + errors == kJobs; }, 60000));
  testsupport::drainEvents();
  EXPECT_EQ(resumed + errors, kJobs) << "a caller resumed more than once";
  EXPECT_EQ(errors, (kJobs + 6) / 7);
  EXPECT_EQ(wrongThread, 0);
  EXPECT_EQ(ranOnCaller.load(), 0);
}

}  // namespace

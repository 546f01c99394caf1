/*
 * Checks how a log record becomes console text and which records pass the root level. One test
 * formats hand-made records; the other logs through a Logger under virtual time and reads back
 * what the capture received.
 */
#include "LogCapture.h"
#include "SessionTestKit.h"
#include "utils/Logger.h"

#include <gtest/gtest.h>

namespace {

using app::Logger;
using Level = app::Logger::Level;

TEST(LoggerTests, ConsoleFormatHasLevelTimeMessageThenErrorAndStackTraceLines) {
  const QDateTime time(QDate(2025, 3, 4), QTime(5, 6, 7, 89), Qt::LocalTime);
  struct Case {
    const char* name;
    Logger::Record record;
    QStringList expected;
  };
  // A record without an error gives one line; an error adds two more, with "null" standing for a
  // missing trace. The 89 ms are padded to "089".
  const std::vector<Case> cases = {
      {"plain", {Level::info, "A", time, "hello", std::nullopt, std::nullopt},
       {"INFO: 2025-03-04 05:06:07.089: hello"}},
      {"fine", {Level::fine, "A", time, "detail", std::nullopt, std::nullopt},
       {"FINE: 2025-03-04 05:06:07.089: detail"}},
      {"error without stack trace", {Level::severe, "A", time, "❌ failed", QString("boom"), std::nullopt},
       {"SEVERE: 2025-03-04 05:06:07.089: ❌ failed", "Error: boom", "Stack trace: null"}},
      {"error with stack trace", {Level::warning, "A", time, "careful", QString("e"), QString("#0 main")},
       {"WARNING: 2025-03-04 05:06:07.089: careful", "Error: e", "Stack trace: #0 main"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Logger::format(c.record), c.expected) << c.name;
  }
}

TEST(LoggerTests, RootLevelFiltersAndRecordsCarryLoggerNameAndClockTime) {
  sessiontest::VirtualTime time;
  sessiontest::LogCapture capture;
  const Logger logger("Sample");
  // With this level "f" and "i" are dropped, so index 0 below is "w" and index 1 is "s".
  Logger::setRootLevel(Level::warning);
  logger.fine("f");
  logger.info("i");
  logger.warning("w");
  logger.severe("s", QString("err"));
  ASSERT_EQ(capture.messages(), (QStringList{"w", "s"}));
  EXPECT_EQ(capture.records()[1].error, QString("err"));
  EXPECT_EQ(capture.records()[0].loggerName, "Sample");
  // Exact equality works because the virtual clock stands still between advances.
  EXPECT_EQ(capture.records()[0].time, time.clock.now().toLocalTime());

  Logger::setRootLevel(Level::all);
  logger.fine("f2");
  EXPECT_EQ(capture.messages().last(), "f2");
}

}  // namespace

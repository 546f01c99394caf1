#pragma once

#include "services/RetryConfig.h"
#include "utils/Clock.h"
#include "utils/Logger.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>
#include <type_traits>

class QRandomGenerator;

namespace app {

// Runs an operation until it succeeds, shouldRetry declares its failure
// final, or the attempts are used up. Before attempt n it waits a random
// time in [0, bound], bound = initialDelay × multiplier^(n−1) capped at
// maxDelay ("full jitter"), on the app's clock.
class RetryHelper {
 public:
  using ShouldRetry = std::function<bool(const std::exception_ptr& failure)>;

  // The first success's result; else the last attempt's failure, raised unchanged.
  template <typename T>
  static QCoro::Task<T> withRetry(std::function<QCoro::Task<T>()> operation, RetryConfig config,
                                  QString operationName, ShouldRetry shouldRetry = {});

  // Draws the wait before `attempt` (2 or more), in milliseconds.
  static qint64 waitBeforeAttempt(int attempt, const RetryConfig& config);
  // Tests put a seeded generator in; nullptr goes back to the shared system-seeded one.
  static void setRandomGenerator(QRandomGenerator* generator);

 private:
  static const Logger& logger();
  static QString describe(const std::exception_ptr& failure);
};

template <typename T>
QCoro::Task<T> RetryHelper::withRetry(std::function<QCoro::Task<T>()> operation, RetryConfig config,
                                      QString operationName, ShouldRetry shouldRetry) {
  for (int attempt = 1; attempt <= config.maxAttempts; ++attempt) {
    if (attempt > 1) {
      const qint64 wait = waitBeforeAttempt(attempt, config);
      logger().fine(QStringLiteral("%1: Waiting %2ms before attempt %3").arg(operationName).arg(wait).arg(attempt));
      auto pause = Clock::current().sleep(std::chrono::milliseconds(wait));
      co_await pause;
    }
    logger().info(QStringLiteral("%1: Attempt %2/%3").arg(operationName).arg(attempt).arg(config.maxAttempts));
    std::exception_ptr failure;
    try {
      if constexpr (std::is_void_v<T>) {
        auto operationCall = operation();
        co_await operationCall;
        logger().info(QStringLiteral("%1: Succeeded on attempt %2").arg(operationName).arg(attempt));
        co_return;
      } else {
        auto operationCall = operation();
        T result = co_await operationCall;
        logger().info(QStringLiteral("%1: Succeeded on attempt %2").arg(operationName).arg(attempt));
        co_return result;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    logger().warning(QStringLiteral("%1: Attempt %2 failed").arg(operationName).arg(attempt), describe(failure));
    if (shouldRetry && !shouldRetry(failure)) {
      logger().warning(QStringLiteral("%1: Error is not retryable, stopping").arg(operationName));
      std::rethrow_exception(failure);
    }
    if (attempt == config.maxAttempts) {
      logger().severe(QStringLiteral("%1: Failed after %2 attempts").arg(operationName).arg(config.maxAttempts));
      std::rethrow_exception(failure);
    }
  }
  throw std::runtime_error("Retry failed with unknown error");
}

}  // namespace app

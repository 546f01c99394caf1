/*
 * Supplies the random waits, logger and failure text that the withRetry() template uses.
 */
#include "services/RetryHelper.h"

#include "utils/FailureText.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace app {
namespace {

// Not owned: a generator set here must outlive its use.
QRandomGenerator* g_generator = nullptr;

}  // namespace

const Logger& RetryHelper::logger() {
  static const Logger instance(QStringLiteral("RetryHelper"));
  return instance;
}

qint64 RetryHelper::waitBeforeAttempt(int attempt, const RetryConfig& config) {
  const double factor = std::pow(config.backoffMultiplier, attempt - 1);
  // With a 1000 ms delay, multiplier 2 and a 5000 ms cap, attempts 2, 3 and 4 get bounds of 2000,
  // 4000 and 5000.
  const double bound = std::min(double(config.initialDelay.count()) * factor, double(config.maxDelay.count()));
  const qint64 highest = bound > 0 ? qint64(std::floor(bound)) : 0;
  QRandomGenerator* generator = g_generator ? g_generator : QRandomGenerator::global();
  // bounded() excludes its upper end, hence the added 1.
  return generator->bounded(highest + 1);  // both ends included
}

void RetryHelper::setRandomGenerator(QRandomGenerator* generator) { g_generator = generator; }

QString RetryHelper::describe(const std::exception_ptr& failure) { return describeFailure(failure); }

}  // namespace app

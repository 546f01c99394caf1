/*
 * Runs named coroutine steps in the order they were added. run() awaits the waited and guarded
 * steps before it goes on, and launches the started and deferred ones without awaiting them. The
 * kinds share one path: runStep() executes the step and tells the observer, attempt() wraps it and
 * turns an exception into text, and runDetached() wraps attempt() to log the result.
 */
#include "features/shell/StartupSequence.h"

#include <QCoroTask>

#include <exception>
#include <memory>

namespace app {

namespace {

// The pointer must not be null, as rethrowing is how the exception's type is found; attempt()
// checks that first.
QString describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace

// Keeps a reference, so the logger must outlive the sequence.
StartupSequence::StartupSequence(const Logger& log) : log_(log) {}

void StartupSequence::add(QString name, Kind kind, std::function<QCoro::Task<>()> run) {
  steps_.push_back(Step{std::move(name), kind, std::move(run)});
}

void StartupSequence::addAction(QString name, std::function<void()> action) {
  add(std::move(name), Kind::waited, [action = std::move(action)]() -> QCoro::Task<> {
    action();
    co_return;
  });
}

bool StartupSequence::replace(const QString& name, std::function<QCoro::Task<>()> run) {
  for (Step& step : steps_) {
    // With duplicate names the first match alone is changed; the step keeps its place and kind.
    if (step.name != name) continue;
    step.run = std::move(run);
    return true;
  }
  return false;
}

QStringList StartupSequence::stepNames() const {
  QStringList names;
  for (const Step& step : steps_) names.append(step.name);
  return names;
}

void StartupSequence::notify(const QString& step, Event event) const {
  if (observer_) observer_(step, event);
}

QCoro::Task<> StartupSequence::run() {
  // The loop keeps its place in steps_ across waits, so no step may be added while it runs.
  for (const Step& step : steps_) {
    log_.info(QStringLiteral("▶️ Start-up step: ") + step.name);
    switch (step.kind) {
      case Kind::waited: {
        auto task = runStep(step);
        co_await task;
        break;
      }
      case Kind::guarded: {
        auto task = attempt(step);
        const std::optional<QString> failure = co_await task;
        if (failure) log_.warning(QStringLiteral("⚠️ Start-up step failed: ") + step.name, failure);
        break;
      }
      case Kind::started:
      case Kind::deferred:
        // Not waited: the task runs on at its own waits while the next steps go on.
        runDetached(step);
        break;
    }
  }
}

// Takes a copy, which lives in the coroutine frame: the callable and its captures must outlast the
// waits inside it.
QCoro::Task<> StartupSequence::runStep(Step step) {
  notify(step.name, Event::began);
  std::exception_ptr failure;
  try {
    auto task = step.run();
    co_await task;
  } catch (...) {
    failure = std::current_exception();
  }
  // Reported before the rethrow, so the observer hears of the failure ahead of the caller.
  if (failure) {
    notify(step.name, Event::failed);
    std::rethrow_exception(failure);
  }
  notify(step.name, Event::finished);
}

QCoro::Task<std::optional<QString>> StartupSequence::attempt(Step step) {
  std::exception_ptr failure;
  try {
    auto task = runStep(step);
    co_await task;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return std::nullopt;
  co_return describe(failure);
}

// Nobody awaits this task, so attempt() hands the failure over as a value to be logged here.
QCoro::Task<> StartupSequence::runDetached(Step step) {
  auto task = attempt(step);
  const std::optional<QString> failure = co_await task;
  if (step.kind == Kind::deferred) {
    if (failure) {
      log_.warning(QStringLiteral("⚠️ Deferred init failed: ") + step.name, failure, QStringLiteral("null"));
    } else {
      log_.info(QStringLiteral("✅ Deferred init completed: ") + step.name);
    }
  } else if (failure) {
    log_.warning(QStringLiteral("⚠️ Start-up step failed: ") + step.name, failure);
  }
}

}  // namespace app

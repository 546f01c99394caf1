#pragma once

#include "TestWait.h"

#include "timing/VirtualClock.h"

#include <QCoroTask>
#include <QThread>

#include <chrono>
#include <functional>
#include <type_traits>
#include <exception>
#include <memory>
#include <optional>

namespace voicetest {

// A task run to its end on virtual time: channel answers are delivered by
// the event loop and the clock moves in small steps only while the task
// waits, so every wait of the code under test passes as it would.
template <typename T>
struct Finished {
  std::optional<T> value;
  std::exception_ptr failure;
  bool done = false;
};

template <typename T>
class Running {
 public:
  explicit Running(QCoro::Task<T>&& task) : state_(std::make_shared<Finished<T>>()) {
    [](QCoro::Task<T> inner, std::shared_ptr<Finished<T>> out) -> QCoro::Task<> {
      try {
        if constexpr (std::is_void_v<T>) {
          co_await std::move(inner);
        } else {
          out->value = co_await std::move(inner);
        }
      } catch (...) {
        out->failure = std::current_exception();
      }
      out->done = true;
    }(std::move(task), state_);
  }
  bool done() const { return state_->done; }
  const Finished<T>& result() const { return *state_; }

 private:
  std::shared_ptr<Finished<T>> state_;
};

template <>
struct Finished<void> {
  std::optional<bool> value;
  std::exception_ptr failure;
  bool done = false;
};

// Delivers the queued events and moves the clock by `step` until `done` or
// `limit` of virtual time has passed; the virtual time it took.
inline std::chrono::milliseconds settle(timing::VirtualClock& clock, const std::function<bool()>& done,
                                        std::chrono::milliseconds limit = std::chrono::seconds(5),
                                        std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  std::chrono::milliseconds passed{0};
  testsupport::drainEvents();
  while (!done() && passed < limit) {
    clock.advance(step);
    passed += step;
    testsupport::drainEvents();
    // Work handed to a pool thread (a file copy) needs real time to end.
    QThread::msleep(1);
  }
  return passed;
}

template <typename T>
Finished<T> finish(timing::VirtualClock& clock, QCoro::Task<T>&& task,
                   std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  Running<T> running(std::move(task));
  settle(clock, [&] { return running.done(); }, limit);
  return running.result();
}

// Moves virtual time with the event loop turning between the steps.
inline void advance(timing::VirtualClock& clock, std::chrono::milliseconds total,
                    std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  for (std::chrono::milliseconds passed{0}; passed < total; passed += step) {
    clock.advance(std::min(step, total - passed));
    testsupport::drainEvents();
  }
}

}  // namespace voicetest

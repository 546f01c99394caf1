#pragma once

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace app {

namespace offthread {

// Suspends the caller until `start(done)` has called `done` on any thread,
// then resumes it once, on the caller's thread, through its event loop.
// (Awaiting a QFuture through a QFutureWatcher could resume the caller twice
// when the work finished while the watcher was being set up.)
template <typename Start>
struct Resume {
  Start start;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> caller) {
    auto* receiver = new QObject;  // lives on the caller's thread
    start([receiver, caller] {
      QMetaObject::invokeMethod(
          receiver,
          [receiver, caller] {
            delete receiver;
            caller.resume();
          },
          Qt::QueuedConnection);
    });
  }
  void await_resume() const noexcept {}
};

template <typename Start>
Resume(Start) -> Resume<Start>;

}  // namespace offthread

// Runs `work` on the shared thread pool and resumes the caller on its own
// thread with the result; an exception `work` raises is raised again there.
// What `work` holds is released on the pool, so a large value moved into it
// is also freed off the caller's thread.
template <typename F>
QCoro::Task<std::invoke_result_t<F&>> offThread(F work) {
  using T = std::invoke_result_t<F&>;
  struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
  };
  auto outcome = std::make_shared<Outcome>();
  auto job = std::make_shared<F>(std::move(work));
  co_await offthread::Resume{[outcome, job = std::move(job)](auto done) mutable {
    QThreadPool::globalInstance()->start([outcome, job = std::move(job), done]() mutable {
      try {
        outcome->value.emplace((*job)());
      } catch (...) {
        outcome->error = std::current_exception();
      }
      job.reset();
      done();
    });
  }};
  if (outcome->error) std::rethrow_exception(outcome->error);
  co_return std::move(*outcome->value);
}

}  // namespace app

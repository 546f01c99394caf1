#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>

namespace app {

// Runs `work` on the shared thread pool and resumes the caller on its own
// thread with the result; an exception `work` raises is raised again there.
// What `work` holds is released on the pool, so a large value moved into it
// is also freed off the caller's thread.
template <typename F>
QCoro::Task<std::invoke_result_t<F&>> offThread(F work) {
  using T = std::invoke_result_t<F&>;
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  auto job = std::make_shared<F>(std::move(work));
  QThreadPool::globalInstance()->start([promise, job]() mutable {
    try {
      promise->addResult((*job)());
    } catch (...) {
      promise->setException(std::current_exception());
    }
    job.reset();
    promise->finish();
  });
  co_await future;
  co_return future.takeResult();
}

}  // namespace app

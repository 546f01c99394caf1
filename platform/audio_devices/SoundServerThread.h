#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThread>

#include <memory>
#include <optional>
#include <type_traits>

namespace platform::audio_devices {

// Runs `work` on a thread of its own and resumes the caller on its thread
// with the result. For sound server calls: each may wait its whole bounded
// time-out, which must cost the main thread nothing, and a pooled thread
// held that long would starve the pool. What `work` refers to must outlive
// the task.
template <typename F>
QCoro::Task<std::invoke_result_t<F&>> onSoundServerThread(F work) {
  using T = std::invoke_result_t<F&>;
  // The result travels beside the future, which would copy it: it may own streams.
  auto result = std::make_shared<std::optional<T>>();
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> done = promise->future();
  promise->start();
  QThread* worker = QThread::create([promise, result, work = std::move(work)]() mutable {
    result->emplace(work());
    promise->finish();
  });
  worker->setObjectName(QStringLiteral("sound server call"));
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
  co_await done;
  co_return std::move(**result);
}

}  // namespace platform::audio_devices

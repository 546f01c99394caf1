#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThread>

#include "platform/capture/PulseConnection.h"

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::audio_devices {

// Runs `work` on a thread of its own and resumes the caller on its thread
// with the result. For calls that may hold their thread for long: a sound
// server call may wait its whole bounded time-out, an encoder may take
// seconds to open on a busy machine; either must cost the main thread
// nothing, and a pooled thread held that long would starve the pool. What
// `work` refers to must outlive the task.
template <typename F>
QCoro::Task<std::invoke_result_t<F&>> onThreadOfItsOwn(F work) {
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

// Runs `work`, which calls `connection`, as one of the connection's jobs:
// should the connection go first, its destructor waits for the work and
// lets go of the result (streams included) while it can still stop them,
// and the caller, if it ever resumes, gets an empty result.
template <typename F>
QCoro::Task<std::invoke_result_t<F&>> onSoundServerThread(capture::PulseConnection& connection,
                                                        std::shared_ptr<capture::PulseConnection::Job> job, F work) {
  using T = std::invoke_result_t<F&>;
  static_assert(std::is_default_constructible_v<T>, "an empty result stands for one let go of");
  auto result = std::make_shared<std::optional<T>>();
  capture::PulseConnection* held = &connection;
  co_await onThreadOfItsOwn([held, job, result, work = std::move(work)]() mutable {
    {
      const capture::PulseConnection::JobScope scope(job.get());
      result->emplace(work());
    }
    held->endJob(job, [result] { result->reset(); });
    return true;
  });
  // Let go of by the connection's end or the owner's: the connection may be gone.
  if (job->dropped) co_return T{};
  connection.takeResult(job);
  co_return std::move(**result);
}

template <typename F>
QCoro::Task<std::invoke_result_t<F&>> onSoundServerThread(capture::PulseConnection& connection, F work) {
  return onSoundServerThread(connection, connection.beginJob(), std::move(work));
}

// The sound server work of an owner that may go while it runs: the owner's
// destruction makes the work's calls fail at once and waits for its end, so
// the work never uses what the owner held. The owner still checks that it is
// alive when the result lands.
class SoundServerCalls {
 public:
  explicit SoundServerCalls(capture::PulseConnection& connection) : connection_(connection) {}
  ~SoundServerCalls() { cancelAll(); }
  SoundServerCalls(const SoundServerCalls&) = delete;
  SoundServerCalls& operator=(const SoundServerCalls&) = delete;

  // Ends the work under way (its calls fail at once) and lets go of what it
  // made and nobody took.
  void cancelAll() {
    for (const auto& running : std::exchange(jobs_, {})) {
      if (const auto job = running.lock()) connection_.cancelJob(job);
    }
  }

  template <typename F>
  QCoro::Task<std::invoke_result_t<F&>> run(F work) {
    std::erase_if(jobs_, [](const auto& job) { return job.expired(); });
    auto job = connection_.beginJob();
    jobs_.push_back(job);
    return onSoundServerThread(connection_, std::move(job), std::move(work));
  }

 private:
  capture::PulseConnection& connection_;
  std::vector<std::weak_ptr<capture::PulseConnection::Job>> jobs_;
};

}  // namespace platform::audio_devices

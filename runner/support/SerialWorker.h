#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>

namespace runner {

// One thread that runs posted jobs in the order they were posted, for a
// writer whose callers must not wait on it.
// Thread: made, stopped and destroyed on its owner's thread; post() from any
// thread; the jobs run on the worker's own thread.
class SerialWorker {
 public:
  explicit SerialWorker(const QString& name) : thread_(new QThread), context_(new QObject) {
    thread_->setObjectName(name);
    context_->moveToThread(thread_);
    thread_->start();
  }
  ~SerialWorker() { stop(); }
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void post(std::function<void()> job) const {
    QMetaObject::invokeMethod(
        context_,
        [this, job = std::move(job)] {
          busy_.store(true);
          job();
          busy_.store(false);
          done_.fetch_add(1);
        },
        Qt::QueuedConnection);
  }
  // Jobs run to their end so far, and whether one is running now: any thread.
  std::uint64_t jobsDone() const { return done_.load(); }
  bool isBusy() const { return busy_.load(); }

  // Ends the thread once its running job is done; jobs still queued are
  // dropped with it. The owner calls it before what the jobs use goes.
  void stop() {
    if (!thread_) return;
    thread_->quit();
    join();
  }
  // Ends the thread once every job posted so far has run.
  void stopAfterQueued() {
    if (!thread_) return;
    post([] { QThread::currentThread()->quit(); });
    join();
  }

 private:
  void join() {
    thread_->wait();
    delete context_;
    delete thread_;
    context_ = nullptr;
    thread_ = nullptr;
  }

  QThread* thread_;
  QObject* context_;
  mutable std::atomic<std::uint64_t> done_{0};
  mutable std::atomic<bool> busy_{false};
};

}  // namespace runner

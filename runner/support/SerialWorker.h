#pragma once

#include <QObject>
#include <QString>
#include <QThread>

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
    QMetaObject::invokeMethod(context_, std::move(job), Qt::QueuedConnection);
  }

  // Ends the thread once its running job is done; jobs still queued are
  // dropped with it. The owner calls it before what the jobs use goes.
  void stop() {
    if (!thread_) return;
    thread_->quit();
    thread_->wait();
    delete context_;
    delete thread_;
    context_ = nullptr;
    thread_ = nullptr;
  }

 private:
  QThread* thread_;
  QObject* context_;
};

}  // namespace runner

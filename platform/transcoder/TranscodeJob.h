#pragma once

#include "platform/transcoder/TranscodeRequest.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>

namespace transcoder {

// One conversion on a worker thread of its own. Made, started and destroyed
// on one thread (the UI thread), which gets finished() when the run is over.
// Destroying a running job cancels it and waits for the worker to stop.
class TranscodeJob : public QObject {
  Q_OBJECT

 public:
  explicit TranscodeJob(TranscodeRequest request, QObject* parent = nullptr);
  ~TranscodeJob() override;

  void start();
  void cancel() { cancel_->store(true); }
  bool isFinished() const { return finished_; }
  const TranscodeResult& result() const { return result_; }

 signals:
  void finished();

 private:
  TranscodeRequest request_;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<TranscodeResult> workerResult_ = std::make_shared<TranscodeResult>();
  std::unique_ptr<QThread> thread_;
  TranscodeResult result_;
  bool finished_ = false;
};

}  // namespace transcoder

#include "platform/transcoder/TranscodeJob.h"

#include "platform/transcoder/Transcoder.h"

namespace transcoder {

TranscodeJob::TranscodeJob(TranscodeRequest request, QObject* parent)
    : QObject(parent), request_(std::move(request)) {}

TranscodeJob::~TranscodeJob() {
  if (thread_) {
    cancel();
    thread_->wait();
  }
}

void TranscodeJob::start() {
  if (thread_) return;
  // The worker touches only what it shares by value, never this object.
  thread_.reset(QThread::create([request = request_, cancel = cancel_, out = workerResult_] {
    *out = transcode(request, *cancel);
  }));
  connect(thread_.get(), &QThread::finished, this, [this] {
    result_ = *workerResult_;
    finished_ = true;
    emit finished();
  });
  thread_->start();
}

}  // namespace transcoder

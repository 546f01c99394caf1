/*
 * Records the default input into one AAC file, resampling each block to the chosen format on a
 * worker thread. The order is create, which opens the file, then record, then stop; a stopped
 * recorder cannot be started again. Blocks are queued from the sound server's thread to an object
 * living on the worker, so they are encoded in order of arrival. Stop cuts off the source, then
 * waits while the worker drains that queue and closes the file.
 */
#include "runner/recording/AudioFileRecorder.h"

#include "platform/capture/CapturedAudio.h"
#include "platform/capture/PulseConnection.h"
#include "platform/capture/PulseRecordStream.h"
#include "platform/media/AudioResampler.h"
#include "platform/media/MediaWriter.h"

#include <vector>

namespace runner {

std::unique_ptr<AudioFileRecorder> AudioFileRecorder::create(platform::capture::PulseConnection& soundServer,
                                                             const QString& path, Settings settings, QString* error) {
  auto writer = media::MediaWriter::create(media::MediaWriter::Config{
      std::nullopt, media::AudioEncoderSettings{settings.sampleRate, settings.channels, settings.bitRate}});
  if (!writer->addFileOutput(path, false, error)) return nullptr;
  if (!writer->start()) {
    if (error) *error = writer->error();
    return nullptr;
  }
  return std::unique_ptr<AudioFileRecorder>(new AudioFileRecorder(soundServer, std::move(writer), settings));
}

AudioFileRecorder::AudioFileRecorder(platform::capture::PulseConnection& soundServer,
                                     std::unique_ptr<media::MediaWriter> writer, Settings settings)
    : soundServer_(soundServer), settings_(settings), writer_(std::move(writer)) {
  worker_.setObjectName(QStringLiteral("AudioFileRecorder"));
  // Jobs invoked on this object run on the thread it lives on, so the move is what takes encoding
  // off the sound server's thread.
  workerContext_.moveToThread(&worker_);
  worker_.start();
}

// stop() has to run while the worker's event loop is alive, since it blocks on a job there. The
// thread must then have ended before its QThread is destroyed.
AudioFileRecorder::~AudioFileRecorder() {
  stop();
  worker_.quit();
  worker_.wait();
}

bool AudioFileRecorder::record(QString* error) {
  // A repeated call returns true while recording and false after stop, leaving the error
  // untouched.
  if (recording_ || finished_) return recording_;
  const auto microphone = soundServer_.microphoneSource(error);
  if (!microphone) return false;
  stream_ = std::make_unique<platform::capture::PulseRecordStream>(soundServer_, QStringLiteral("Voice recording"));
  const auto failure = stream_->start(microphone->name, [this](platform::capture::CapturedAudio block) {
    QMetaObject::invokeMethod(&workerContext_, [this, block = std::move(block)] { encode(block); }, Qt::QueuedConnection);
  });
  if (failure) {
    if (error) *error = failure->detail;
    stream_.reset();
    return false;
  }
  recording_ = true;
  return true;
}

void AudioFileRecorder::encode(const platform::capture::CapturedAudio& block) {
  if (!writer_ || writer_->status() != media::MediaWriter::Status::writing) return;
  // The input format may change between blocks, so the resampler is rebuilt when rate or channels
  // differ. If that fails the block is dropped, and the next one tries again.
  if (!resampler_ || resampler_->inputRate() != block.sampleRate || resampler_->inputChannels() != block.channelCount) {
    resampler_ = media::AudioResampler::create(block.sampleRate, block.channelCount, settings_.sampleRate,
                                               settings_.channels, media::AudioResampler::Output::float32);
    if (!resampler_) return;
  }
  std::vector<float> converted(size_t(resampler_->maxOutputFrames(block.frameCount)) * size_t(settings_.channels));
  const int frames = resampler_->convert(reinterpret_cast<const float*>(block.samples.constData()), block.frameCount,
                                         converted.data(), int(converted.size() / size_t(settings_.channels)));
  if (frames <= 0) return;
  // The position counts output frames, not capture time: two blocks of 4,410 frames land at 0 and
  // 4,410. A gap in the input adds no silence to the file.
  writer_->appendAudio(framesWritten_, std::span<const float>(converted.data(), size_t(frames) * size_t(settings_.channels)));
  framesWritten_ += frames;
}

// Also closes the file and calls the finish handler when record() was never called or failed. It
// must not run on the worker, which would then wait for itself.
void AudioFileRecorder::stop() {
  if (finished_) return;
  finished_ = true;
  recording_ = false;
  stream_.reset();  // no block is posted after this
  bool ok = false;
  std::optional<QString> error;
  // Blocks already posted are encoded first: the worker runs in order.
  QMetaObject::invokeMethod(
      &workerContext_,
      [this, &ok, &error] {
        // The locals captured by reference stay valid because the caller blocks until this job is
        // done. Writer and resampler are released here, on the thread that used them.
        ok = writer_->finish(std::nullopt);
        if (!ok) error = writer_->error();
        writer_.reset();
        resampler_.reset();
      },
      Qt::BlockingQueuedConnection);
  // Runs on the thread that called stop(), which may be the destructor's, once the file is closed.
  // The finished_ check lets it happen only once.
  if (onFinish_) onFinish_(ok, error);
}

}  // namespace runner

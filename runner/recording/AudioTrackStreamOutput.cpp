#include "runner/recording/AudioTrackStreamOutput.h"

#include "runner/recording/AudioSessionRecorder.h"
#include "runner/recording/AudioTrackFileWriter.h"
#include "runner/support/RunnerLog.h"

namespace runner {

AudioTrackStreamOutput::AudioTrackStreamOutput(AudioTrackFileWriter& writer, int track, AudioSessionRecorder& recorder,
                                               bool readinessFirst)
    : recorder_(recorder), writer_(writer), track_(track), readinessFirst_(readinessFirst) {}

void AudioTrackStreamOutput::setSessionStarted(bool started) {
  std::lock_guard guard(mutex_);
  sessionStarted_ = started;
}

void AudioTrackStreamOutput::handle(const AudioSampleBuffer& buffer, const Texts& texts) {
  std::lock_guard guard(mutex_);
  if (!sessionStarted_ || buffer.frameCount <= 0 || buffer.planes.empty()) return;
  if (readinessFirst_ && !writer_.isReadyForMoreMediaData(track_)) return;
  if (!firstSampleTimeNs_) {
    firstSampleTimeNs_ = buffer.presentationTimeNs;
    recorder_.startAssetWriterSessionIfNeeded(0);
    consoleLine(texts.firstSample);
  }
  lastSampleTimeNs_ = buffer.presentationTimeNs;
  const std::int64_t adjustedNs = buffer.presentationTimeNs - *firstSampleTimeNs_;
  // A buffer the track cannot take now is lost, for the live upload too.
  if (!readinessFirst_ && !writer_.isReadyForMoreMediaData(track_)) return;
  if (!recorder_.isAssetWriterSessionStarted()) {
    consoleLine(texts.droppedBeforeSession);
    return;
  }
  if (writer_.status() == AudioTrackFileWriter::Status::writing) writer_.append(track_, buffer, adjustedNs);
  passToChunkWriter(buffer);
}

void AudioTrackStreamOutput::finalizeRecording() {
  std::lock_guard guard(mutex_);
  const Texts& texts = finalTexts();
  if (lastSampleTimeNs_ && firstSampleTimeNs_) {
    consoleLine(texts.finalTime + QString::number(double(*lastSampleTimeNs_ - *firstSampleTimeNs_) / 1e9) +
                QStringLiteral(" seconds"));
  } else {
    consoleLine(texts.noSamples);
  }
  lastSampleTimeNs_.reset();
}

}  // namespace runner

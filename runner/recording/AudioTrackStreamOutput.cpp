/*
 * Turns capture times into track times by subtracting the recording's start, then feeds the track
 * file and, through passToChunkWriter, the live upload. A start at 5.0 s puts a buffer captured at
 * 5.25 s at 0.25 s. Buffers are ignored until startSession has set the start, and one lock covers
 * the start, the buffers and the final log.
 */
#include "runner/recording/AudioTrackStreamOutput.h"

#include "runner/recording/AudioSessionRecorder.h"
#include "runner/recording/AudioTrackFileWriter.h"
#include "runner/support/RunnerLog.h"

namespace runner {

AudioTrackStreamOutput::AudioTrackStreamOutput(AudioTrackFileWriter& writer, int track, AudioSessionRecorder& recorder,
                                               bool readinessFirst)
    : recorder_(recorder), writer_(writer), track_(track), readinessFirst_(readinessFirst) {}

void AudioTrackStreamOutput::startSession(std::int64_t startNs) {
  std::lock_guard guard(mutex_);
  startNs_ = startNs;
}

void AudioTrackStreamOutput::handle(const AudioSampleBuffer& buffer, const Texts& texts) {
  std::lock_guard guard(mutex_);
  if (!startNs_ || buffer.frameCount <= 0 || buffer.planes.empty()) return;
  if (readinessFirst_ && !writer_.isReadyForMoreMediaData(track_)) return;
  if (!hadFirstSample_) {
    hadFirstSample_ = true;
    // This comes before the isAssetWriterSessionStarted test below, so the first buffer can open
    // the session it is then tested against.
    recorder_.startAssetWriterSessionIfNeeded(0);
    consoleLine(texts.firstSample);
  }
  // With readinessFirst_ unset, this time and the first-sample step also count a buffer the full
  // track refuses just below.
  lastSampleTimeNs_ = buffer.presentationTimeNs;
  // The file writer fills a gap with silence and leaves out what lies before 0.
  const std::int64_t adjustedNs = buffer.presentationTimeNs - *startNs_;
  // A buffer the track cannot take now is lost, for the live upload too.
  if (!readinessFirst_ && !writer_.isReadyForMoreMediaData(track_)) return;
  if (!recorder_.isAssetWriterSessionStarted()) {
    consoleLine(texts.droppedBeforeSession);
    return;
  }
  // The status can turn to failed on the worker after the readiness test; the upload still gets
  // the buffer then.
  if (writer_.status() == AudioTrackFileWriter::Status::writing) writer_.append(track_, buffer, adjustedNs);
  passToChunkWriter(buffer);
}

void AudioTrackStreamOutput::finalizeRecording() {
  std::lock_guard guard(mutex_);
  // The virtual call runs under the lock, so an override must not call back into the methods that
  // take it.
  const Texts& texts = finalTexts();
  if (lastSampleTimeNs_ && startNs_) {
    consoleLine(texts.finalTime + QString::number(double(*lastSampleTimeNs_ - *startNs_) / 1e9) +
                QStringLiteral(" seconds"));
  } else {
    consoleLine(texts.noSamples);
  }
  // The start stays set, so a second call without new buffers logs the no-samples line.
  lastSampleTimeNs_.reset();
}

}  // namespace runner

/*
 * Passes the captured buffers of one source on unchanged, first to the local file and then to the
 * chunk writer when there is one. Nothing gets through until setSessionStarted(true). Each buffer
 * passed on is counted and its capture time kept, and finalizeRecording turns these into log lines
 * without resetting them.
 */
#include "runner/recording/AudioStreamOutput.h"

#include "runner/recording/RecordingTimeline.h"
#include "runner/recording/ScreenSampleSink.h"
#include "runner/support/RunnerLog.h"

namespace runner {

AudioStreamOutput::AudioStreamOutput(AudioSource source, RecordingTimeline& timeline, ScreenSampleSink& localFile,
                                     ScreenSampleSink* chunkWriter)
    : source_(source), timeline_(timeline), localFile_(localFile), chunkWriter_(chunkWriter) {}

void AudioStreamOutput::handleSample(const AudioSampleBuffer& buffer) {
  // A buffer refused here or by the time-zero test below leaves the count and both times
  // untouched, so the final log speaks of forwarded buffers only.
  if (!sessionStarted_.load() || buffer.frameCount <= 0 || buffer.planes.empty()) return;
  // Early audio is discarded, not buffered: the file starts with the first frame.
  if (timeline_.expectsVideo() && !timeline_.baseTime()) return;
  forward(localFile_, buffer);
  if (chunkWriter_) forward(*chunkWriter_, buffer);
  // A negative value means that no buffer has been forwarded yet; finalizeRecording reads it the
  // same way.
  if (firstTimeNs_ < 0) firstTimeNs_ = buffer.presentationTimeNs;
  lastTimeNs_ = buffer.presentationTimeNs;
  sampleCount_.fetch_add(1);
}

void AudioStreamOutput::forward(ScreenSampleSink& sink, const AudioSampleBuffer& buffer) const {
  if (source_ == AudioSource::system) {
    sink.appendAudio(buffer);
  } else {
    sink.appendMicrophoneAudio(buffer);
  }
}

void AudioStreamOutput::finalizeRecording() {
  const bool system = source_ == AudioSource::system;
  const QString type = system ? QStringLiteral("AudioStreamOutput") : QStringLiteral("MicrophoneStreamOutput");
  const QString what = system ? QStringLiteral("audio") : QStringLiteral("microphone");
  const std::int64_t count = sampleCount_.load();
  consoleLine(QStringLiteral("🎯 %1: Total %2 samples captured: %3").arg(type, what).arg(count));
  if (count <= 9) {
    consoleLine(QStringLiteral("⚠️ Warning: Very few %1 samples captured (%2) - recording may be too short").arg(what).arg(count));
  }
  if (firstTimeNs_ >= 0) {
    // The span runs from the start of the first buffer to the start of the last, so the last
    // buffer's own length is not in it and a single buffer logs 0 seconds.
    consoleLine(QStringLiteral("🎯 %1: Final %2 time: %3 seconds").arg(type, what).arg(double(lastTimeNs_ - firstTimeNs_) / 1e9));
  } else {
    consoleLine(QStringLiteral("🎯 %1: No %2 samples captured").arg(type, what));
  }
}

}  // namespace runner

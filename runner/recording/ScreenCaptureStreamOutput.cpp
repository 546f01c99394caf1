/*
 * Passes grabbed frames on to the recording's writers, with the local file's encoder setting the
 * pace. The delivery thread first waits for that encoder, then handles the frame, which is either
 * written to both writers or counted as skipped. The first frame written fixes the timeline's
 * zero, and the closing step only logs totals.
 */
#include "runner/recording/ScreenCaptureStreamOutput.h"

#include "runner/recording/RecordingTimeline.h"
#include "runner/recording/ScreenSampleSink.h"
#include "runner/support/RunnerLog.h"

#include <utility>

namespace runner {

ScreenCaptureStreamOutput::ScreenCaptureStreamOutput(RecordingTimeline& timeline, ScreenSampleSink& localFile,
                                                     ScreenSampleSink* chunkWriter)
    : timeline_(timeline), localFile_(localFile), chunkWriter_(chunkWriter) {}

void ScreenCaptureStreamOutput::waitForEncoder() {
  if (!sessionStarted_.load()) return;
  // Remembers a wait that ran out, so handleFrame skips the frame at once instead of waiting a
  // second full period.
  encoderWaitRanOut_ = !localFile_.waitUntilReadyForMoreVideo(kEncoderWait);
}

void ScreenCaptureStreamOutput::handleFrame(const platform::capture::CapturedFrame& frame) {
  // Read and cleared in one step, before any early return, so one expired wait costs at most one
  // frame.
  const bool waitedOut = std::exchange(encoderWaitRanOut_, false);
  if (!sessionStarted_.load() || frame.pixels.isEmpty()) return;
  // A busy encoder holds the capture back (the grabber then owes the frames
  // and catches up); only one that takes no frame for this long costs one.
  // A frame the local file cannot take goes to neither writer.
  if (waitedOut || !localFile_.waitUntilReadyForMoreVideo(kEncoderWait)) {
    skippedWhileBusy_.fetch_add(1);
    return;
  }
  const VideoSampleBuffer sample{frame.presentationTimeNs, frame.durationNs, frame.width, frame.height,
                                 frame.bytesPerRow, frame.pixels, frame.layout};
  // With a start at 0 ms and 40 ms frames, a first frame at 50 ms exceeds the 20 ms limit and is
  // written at 0 and again at 50. One at 10 ms is written once, and the timeline then begins at 10
  // ms.
  if (videoSampleCount_.load() == 0 && recordingStartNs_ &&
      frame.presentationTimeNs - *recordingStartNs_ > frame.durationNs / 2) {
    // The screen as first grabbed stands for the time since the start.
    VideoSampleBuffer held = sample;
    held.presentationTimeNs = *recordingStartNs_;
    append(held);
    // The held copy may have used the encoder's free place, so the frame itself needs its own
    // wait. If that fails, the copy stays written and, as the count is no longer zero, no later
    // frame is held back to the start.
    if (!localFile_.waitUntilReadyForMoreVideo(kEncoderWait)) {
      skippedWhileBusy_.fetch_add(1);
      return;
    }
  }
  append(sample);
}

void ScreenCaptureStreamOutput::append(const VideoSampleBuffer& sample) {
  // The zero is set before either writer gets the sample, since they place samples relative to it.
  if (timeline_.setBaseTimeIfNeeded(sample.presentationTimeNs)) {
    consoleLine(QStringLiteral("🎯 Global recording base time set: %1s").arg(double(sample.presentationTimeNs) / 1e9));
  }
  localFile_.appendVideo(sample);
  lastFrameEndNs_.store(sample.presentationTimeNs + sample.durationNs);
  videoSampleCount_.fetch_add(1);
  lastFrameTimeNs_ = sample.presentationTimeNs;
  // Only the local file's readiness was waited for; this writer gets the same samples without a
  // check of its own.
  if (chunkWriter_) chunkWriter_->appendVideo(sample);
}

void ScreenCaptureStreamOutput::finalizeRecording() {
  const std::int64_t count = videoSampleCount_.load();
  consoleLine(QStringLiteral("🎯 ScreenCaptureStreamOutput: Total video samples captured: %1").arg(count));
  if (const std::int64_t skipped = skippedWhileBusy_.load(); skipped > 0) {
    consoleLine(QStringLiteral("⚠️ ScreenCaptureStreamOutput: %1 frames skipped while the writer was busy").arg(skipped));
  }
  if (count <= 4) {
    consoleLine(QStringLiteral("⚠️ Warning: Very few video samples captured (%1) - recording may be too short").arg(count));
  }
  if (const auto base = timeline_.baseTime(); base && count > 0) {
    // Measured to the start of the last frame, not its end, so a single written frame logs 0.
    consoleLine(QStringLiteral("🎯 ScreenCaptureStreamOutput: Session ended at relative time: %1")
                    .arg(double(lastFrameTimeNs_ - *base) / 1e9));
  } else {
    consoleLine(QStringLiteral("🎯 ScreenCaptureStreamOutput: Session ended at zero (no samples)"));
  }
}

}  // namespace runner

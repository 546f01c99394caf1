#pragma once

#include "platform/capture/CapturedFrame.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace runner {

class RecordingTimeline;
class ScreenSampleSink;

// Receives the grabbed frames of a screen recording: sets the recording's
// time zero at the first frame the local file takes, and hands each frame,
// with its capture timing, to the local file and to the chunk writer. While
// the local file's encoder is behind, the frame waits for it (up to
// kEncoderWait), which holds the grabber back rather than losing frames.
// Threads: handleFrame on the grabber's delivery thread; the rest on the
// owner's thread while no frame is handled, except setSessionStarted.
class ScreenCaptureStreamOutput {
 public:
  // The longest a frame waits for a busy local file's encoder.
  static constexpr std::chrono::milliseconds kEncoderWait{1000};

  // `chunkWriter`: the live upload's writer when it is not the local file's.
  ScreenCaptureStreamOutput(RecordingTimeline& timeline, ScreenSampleSink& localFile, ScreenSampleSink* chunkWriter);

  // Until set, every frame is ignored.
  void setSessionStarted(bool started) { sessionStarted_.store(started); }
  void handleFrame(const platform::capture::CapturedFrame& frame);
  void finalizeRecording();
  std::int64_t videoSampleCount() const { return videoSampleCount_.load(); }

 private:
  RecordingTimeline& timeline_;
  ScreenSampleSink& localFile_;
  ScreenSampleSink* chunkWriter_;
  std::atomic<bool> sessionStarted_{false};
  std::atomic<std::int64_t> videoSampleCount_{0};
  std::atomic<std::int64_t> skippedWhileBusy_{0};
  std::int64_t lastFrameTimeNs_ = 0;
};

}  // namespace runner

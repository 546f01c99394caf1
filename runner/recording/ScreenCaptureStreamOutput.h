#pragma once

#include "platform/capture/CapturedFrame.h"
#include "runner/recording/VideoSampleBuffer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace runner {

class RecordingTimeline;
class ScreenSampleSink;

// Receives the grabbed frames of a screen recording: sets the recording's
// time zero at the first frame the local file takes, and hands each frame,
// with its capture timing, to the local file and to the chunk writer. A
// first frame grabbed more than half a frame after the recording's start (a
// loaded display answers the first grab late) is also written at that start,
// so the file misses no time at its head. While
// the local file's encoder is behind, the frame waits for it (up to
// kEncoderWait, before the grabber hands it over or in handleFrame); the
// grabber meanwhile grabs on, and a newer frame takes the waiting one's place.
// Threads: handleFrame on the grabber's delivery thread; the rest on the
// owner's thread while no frame is handled, except setSessionStarted.
class ScreenCaptureStreamOutput {
 public:
  // The longest a frame waits for a busy local file's encoder.
  static constexpr std::chrono::milliseconds kEncoderWait{1000};

  // `chunkWriter`: the live upload's writer when it is not the local file's.
  ScreenCaptureStreamOutput(RecordingTimeline& timeline, ScreenSampleSink& localFile, ScreenSampleSink* chunkWriter);

  // Until set, every frame is ignored. `recordingStartNs`: on the frames'
  // clock; none: the file starts at the first frame as grabbed.
  void setSessionStarted(bool started, std::optional<std::int64_t> recordingStartNs = std::nullopt) {
    recordingStartNs_ = recordingStartNs;
    sessionStarted_.store(started);
  }
  // The grabber's delivery thread, before it takes the next frame: waits
  // for the local file's encoder to take one (up to kEncoderWait), so the
  // frame that waits for it stays in the grabber's queue.
  void waitForEncoder();
  void handleFrame(const platform::capture::CapturedFrame& frame);
  void finalizeRecording();
  std::int64_t videoSampleCount() const { return videoSampleCount_.load(); }
  // Where the last frame handed to the writers ends (its time plus its
  // duration, on the frames' clock): the file's picture lasts until then.
  // None before the first frame. Any thread.
  std::optional<std::int64_t> lastFrameEndNs() const {
    const std::int64_t end = lastFrameEndNs_.load();
    return videoSampleCount_.load() > 0 ? std::optional<std::int64_t>(end) : std::nullopt;
  }

 private:
  void append(const VideoSampleBuffer& sample);

  RecordingTimeline& timeline_;
  ScreenSampleSink& localFile_;
  ScreenSampleSink* chunkWriter_;
  std::atomic<bool> sessionStarted_{false};
  std::atomic<std::int64_t> videoSampleCount_{0};
  std::atomic<std::int64_t> skippedWhileBusy_{0};
  bool encoderWaitRanOut_ = false;  // delivery thread: the next frame has waited its whole wait
  std::int64_t lastFrameTimeNs_ = 0;
  std::atomic<std::int64_t> lastFrameEndNs_{0};  // stored before the count rises
  std::optional<std::int64_t> recordingStartNs_;  // written before sessionStarted_, read after
};

}  // namespace runner

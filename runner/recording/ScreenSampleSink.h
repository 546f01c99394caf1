#pragma once

#include "runner/recording/AudioSampleBuffer.h"
#include "runner/recording/VideoSampleBuffer.h"

#include <chrono>

namespace runner {

// A writer that takes the samples of a screen recording as captured, on the
// capture clock, and places them on its own timeline (time zero at the first
// video frame). Every call may come from any capture thread and returns at
// once.
class ScreenSampleSink {
 public:
  virtual ~ScreenSampleSink() = default;

  virtual void appendVideo(const VideoSampleBuffer& frame) = 0;
  virtual void appendAudio(const AudioSampleBuffer& buffer) = 0;
  virtual void appendMicrophoneAudio(const AudioSampleBuffer& buffer) = 0;
  // False while the encoder is behind: the next frame would be dropped.
  virtual bool isReadyForMoreVideo() const = 0;
  // Waits up to `timeout` for the encoder to be ready; false when it is not.
  virtual bool waitUntilReadyForMoreVideo(std::chrono::milliseconds timeout) {
    (void)timeout;
    return isReadyForMoreVideo();
  }
};

}  // namespace runner

#pragma once

#include "runner/recording/AudioSampleBuffer.h"
#include "runner/recording/AudioSource.h"

#include <atomic>
#include <cstdint>

namespace runner {

class RecordingTimeline;
class ScreenSampleSink;

// Receives the system audio or the microphone of a screen recording: audio
// before the recording's time zero is dropped while video is expected (the
// writers place the rest on their timeline), and each buffer goes, with its
// capture timing, to the local file and to the chunk writer.
// Threads: handleSample on the source's capture thread; the rest on the
// owner's thread while no sample is handled, except setSessionStarted.
class AudioStreamOutput {
 public:
  AudioStreamOutput(AudioSource source, RecordingTimeline& timeline, ScreenSampleSink& localFile,
                    ScreenSampleSink* chunkWriter);

  void setSessionStarted(bool started) { sessionStarted_.store(started); }
  void handleSample(const AudioSampleBuffer& buffer);
  void finalizeRecording();
  std::int64_t sampleCount() const { return sampleCount_.load(); }

 private:
  void forward(ScreenSampleSink& sink, const AudioSampleBuffer& buffer) const;

  AudioSource source_;
  RecordingTimeline& timeline_;
  ScreenSampleSink& localFile_;
  ScreenSampleSink* chunkWriter_;
  std::atomic<bool> sessionStarted_{false};
  std::atomic<std::int64_t> sampleCount_{0};
  std::int64_t firstTimeNs_ = -1;
  std::int64_t lastTimeNs_ = 0;
};

}  // namespace runner

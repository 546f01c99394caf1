#pragma once

#include "runner/recording/AudioSampleBuffer.h"

#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>

namespace runner {

class AudioSessionRecorder;
class AudioTrackFileWriter;

// What the system-audio and microphone outputs of an audio-only recording
// share: each measures time from its own first buffer, writes every buffer
// at that distance to its track of the two-track file, and passes the buffer
// as captured to the live chunk writer. Nothing is buffered here.
//
// Threads: buffers arrive on the capture thread; one buffer at a time per
// output (a lock of its own). setSessionStarted and finalizeRecording on the
// recorder's thread. The recorder outlives its outputs and stops the capture
// before it drops them.
class AudioTrackStreamOutput {
 public:
  virtual ~AudioTrackStreamOutput() = default;

  void setSessionStarted(bool started);
  // Logs the last buffer's time on the track and forgets it.
  void finalizeRecording();

  // The lines each output writes.
  struct Texts {
    QString firstSample;
    QString droppedBeforeSession;
    QString finalTime;  // followed by the seconds and " seconds"
    QString noSamples;
  };

 protected:
  // readinessFirst: the track's readiness is tested before the first-sample
  // step (the microphone) instead of after it (the system audio).
  AudioTrackStreamOutput(AudioTrackFileWriter& writer, int track, AudioSessionRecorder& recorder, bool readinessFirst);

  void handle(const AudioSampleBuffer& buffer, const Texts& texts);
  virtual const Texts& finalTexts() const = 0;
  virtual void passToChunkWriter(const AudioSampleBuffer& buffer) = 0;

  AudioSessionRecorder& recorder_;

 private:
  AudioTrackFileWriter& writer_;
  int track_;
  bool readinessFirst_;
  std::mutex mutex_;
  bool sessionStarted_ = false;
  std::optional<std::int64_t> firstSampleTimeNs_;
  std::optional<std::int64_t> lastSampleTimeNs_;
};

}  // namespace runner

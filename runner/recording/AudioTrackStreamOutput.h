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
// share: each writes every buffer at its distance from the recording's start
// to its track of the two-track file, and passes the buffer as captured to
// the live chunk writer. Nothing is buffered here. Time is measured from the
// start, not from the first buffer: a source whose first buffers come late
// begins with silence, so the recording lasts as long as it ran.
//
// Threads: buffers arrive on the capture thread; one buffer at a time per
// output (a lock of its own). startSession and finalizeRecording on the
// recorder's thread. The recorder outlives its outputs and stops the capture
// before it drops them.
class AudioTrackStreamOutput {
 public:
  virtual ~AudioTrackStreamOutput() = default;

  // `startNs`: the recording's start on the capture clock; buffers from
  // before it are not the recording's.
  void startSession(std::int64_t startNs);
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
  std::optional<std::int64_t> startNs_;  // set: the session started
  bool hadFirstSample_ = false;
  std::optional<std::int64_t> lastSampleTimeNs_;
};

}  // namespace runner

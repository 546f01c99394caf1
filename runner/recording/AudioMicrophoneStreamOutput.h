#pragma once

#include "runner/recording/AudioTrackStreamOutput.h"

namespace runner {

// Receives the microphone of an audio-only recording from the capture-session
// microphone: track 2 of the two-track file and the chunk writer's
// microphone source. Buffers come in the input's own format; the track
// converts them.
// Threads: as AudioTrackStreamOutput.
class AudioMicrophoneStreamOutput : public AudioTrackStreamOutput {
 public:
  static constexpr int kTrack = 1;

  AudioMicrophoneStreamOutput(AudioTrackFileWriter& writer, AudioSessionRecorder& recorder);

  // One buffer of the capture-session microphone.
  void handleAVCaptureSample(const AudioSampleBuffer& buffer);

 private:
  const Texts& finalTexts() const override;
  void passToChunkWriter(const AudioSampleBuffer& buffer) override;
};

}  // namespace runner

#pragma once

#include "runner/recording/AudioTrackStreamOutput.h"

namespace runner {

// Receives the system audio of an audio-only recording: track 1 of the
// two-track file and the chunk writer's system source.
// Threads: as AudioTrackStreamOutput.
class AudioOnlyStreamOutput : public AudioTrackStreamOutput {
 public:
  static constexpr int kTrack = 0;

  AudioOnlyStreamOutput(AudioTrackFileWriter& writer, AudioSessionRecorder& recorder);

  // One captured system-audio buffer.
  void stream(const AudioSampleBuffer& buffer);

 private:
  const Texts& finalTexts() const override;
  void passToChunkWriter(const AudioSampleBuffer& buffer) override;
};

}  // namespace runner

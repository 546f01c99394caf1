#pragma once

#include <cstdint>
#include <span>

namespace runner {

// Where the mixer writes its blocks: the chunk writer's audio input(s). A
// block is 1024 mono float frames at 48 kHz (the last of a recording that
// ends at its picture's end may be shorter) that play at startFrame / 48000 s
// of the output, each frame lasting 1 / 48000 s.
// Thread: called on the mixer's thread only.
class MixedAudioSink {
 public:
  virtual ~MixedAudioSink() = default;

  // False while the file writer is missing or not writing: nothing is mixed.
  virtual bool isWriting() const = 0;
  virtual bool isReadyForMoreMediaData() const = 0;
  // `samples` is valid during the call only.
  virtual void appendMixedBlock(std::int64_t startFrame, std::span<const float> samples) = 0;
};

}  // namespace runner

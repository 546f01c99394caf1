#pragma once

namespace media {

// MPEG-4 AAC (LC) from interleaved float samples.
struct AudioEncoderSettings {
  int sampleRate = 48000;
  int channels = 1;
  int bitRate = 96000;
};

}  // namespace media

#pragma once

#include <QByteArray>

#include <cstdint>

namespace platform::capture {

// One block read from a record stream: interleaved float32 samples in the
// source's own rate and channel count, stamped on the capture clock.
struct CapturedAudio {
  std::int64_t presentationTimeNs = 0;  // capture-clock time of the first frame
  int sampleRate = 0;
  int channelCount = 0;
  int frameCount = 0;
  QByteArray samples;  // frameCount x channelCount floats
};

}  // namespace platform::capture

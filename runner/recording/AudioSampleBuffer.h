#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace runner {

// One captured buffer of PCM audio, as the capture layer delivers it. The
// planes are implicitly shared, so handing a buffer to the mixer's worker
// copies no samples; the mixer reads them once, while converting to mono.
struct AudioSampleBuffer {
  enum class SampleFormat { float32, int16 };
  enum class Layout { interleaved, planar };

  // Capture-clock time of the first frame.
  std::int64_t presentationTimeNs = 0;
  double sampleRate = 0.0;
  int channelCount = 0;
  int frameCount = 0;
  SampleFormat format = SampleFormat::float32;
  Layout layout = Layout::interleaved;
  // Interleaved: one plane of frameCount x channelCount samples. Planar: one
  // plane of frameCount samples per channel.
  std::vector<QByteArray> planes;
};

}  // namespace runner

#pragma once

// A 440 Hz stereo tone at 48 kHz in capture blocks of 1024 frames, as the
// sound server hands them to a recording's writer.
#include "runner/recording/AudioSampleBuffer.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>

namespace benchsupport {

// Block `block` of the tone, timed from 0.
inline runner::AudioSampleBuffer toneBlock(int block) {
  runner::AudioSampleBuffer b;
  b.presentationTimeNs = std::int64_t(block) * 1024 * 1'000'000'000 / 48000;
  b.sampleRate = 48000;
  b.channelCount = 2;
  b.frameCount = 1024;
  QByteArray data(1024 * 2 * qsizetype(sizeof(float)), Qt::Uninitialized);
  auto* out = reinterpret_cast<float*>(data.data());
  for (int i = 0; i < 1024; ++i) out[2 * i] = out[2 * i + 1] = 0.5f * float(std::sin(0.0576 * (block * 1024 + i)));
  b.planes = {data};
  return b;
}

}  // namespace benchsupport

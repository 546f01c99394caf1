#pragma once

#include <QString>

namespace media {

// H.264 (High profile, automatic level, CABAC) from BGRA frames.
struct VideoEncoderSettings {
  int width = 1920;
  int height = 1080;
  int averageBitRate = 2'000'000;
  int expectedSourceFrameRate = 24;
  int maxKeyFrameInterval = 48;  // frames
  double maxKeyFrameIntervalDuration = 2.0;  // seconds; 0: no bound
  bool allowFrameReordering = false;  // B-frames
  // superfast, not veryfast: veryfast's macroblock-tree lookahead (10
  // frames) runs on one x264 thread that did a fifth of the recorder's work,
  // the stage that fell behind first on a busy machine, and held ~60 MiB of
  // pictures. superfast has no lookahead and a lighter motion search: about
  // a fifth less CPU per frame, at 2 Mbit/s 0.5 dB less PSNR on a moving
  // 1080p test picture and 1.5 % more bytes.
  QString preset = QStringLiteral("superfast");
  // x264 frame threads. Its automatic count (1.5 per core) keeps about two
  // frames in flight per thread, ~14 MiB each at 1080p; 1080p24 at superfast
  // needs under half a core, so a few threads leave headroom on a busy machine
  // at a fraction of the memory and of the threading overhead.
  int threads = 4;
};

}  // namespace media

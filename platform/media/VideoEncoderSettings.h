#pragma once

#include <QString>

namespace media {

// H.264 (High profile, automatic level, CABAC) from BGRA frames.
struct VideoEncoderSettings {
  int width = 1920;
  int height = 1080;
  int averageBitRate = 2'000'000;
  // A cap on the rate over short spans (VBV), bits/s and bits; 0: none.
  // Average-bit-rate mode alone spends what a still start saved at once, at
  // 8-20 Mbit/s for seconds, which the live upload then has to carry: with
  // 3 Mbit/s and a 2 Mbit buffer a second holds at most about 4.4 Mbit. On a
  // moving picture it costs nothing measurable (same bytes and PSNR).
  int maxBitRate = 3'000'000;
  int rateBufferBits = 2'000'000;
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
  // Pictures encoded and thrown away when the encoder opens, so that x264
  // has touched its frame buffers before the first real picture: their
  // first-touch page faults (about 40 MB) made the first seconds of a
  // recording several times slower than the rest, and on a busy machine
  // the grabber fell seconds behind there. The first real picture is a key
  // frame that refers to none of them. Without frame reordering only.
  int warmUpFrames = 8;
};

}  // namespace media

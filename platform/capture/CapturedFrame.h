#pragma once

#include <QByteArray>

#include <cstdint>

namespace platform::capture {

// How a grab's pixels are laid out.
enum class FramePixels {
  bgra,    // 32-bit B,G,R,X rows of bytesPerRow bytes
  yuv420,  // media::PackedYuv420 of width x height (bytesPerRow: the Y rows')
};

// One grabbed picture of the display, stamped on the capture clock. The
// pixels are implicitly shared with the grabber's pool; the grabber reuses a
// buffer only once every holder has let it go.
struct CapturedFrame {
  std::int64_t presentationTimeNs = 0;
  std::int64_t durationNs = 0;
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
  QByteArray pixels;
  FramePixels layout = FramePixels::bgra;
};

}  // namespace platform::capture

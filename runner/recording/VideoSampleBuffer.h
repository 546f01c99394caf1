#pragma once

#include "platform/capture/CapturedFrame.h"
#include "platform/media/MediaWriter.h"

#include <QByteArray>

#include <cstdint>

namespace runner {

// One captured video frame: 32-bit BGRA pixels, or YUV 4:2:0 packed as the
// grabber converts them, with its capture-clock timing. The pixels are
// implicitly shared, so handing a frame to the writer's worker copies
// nothing; the encoder reads them once.
struct VideoSampleBuffer {
  std::int64_t presentationTimeNs = 0;
  std::int64_t durationNs = 0;
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
  QByteArray pixels;  // empty: the frame carries no image
  platform::capture::FramePixels layout = platform::capture::FramePixels::bgra;
};

// Hands the frame's picture to `writer` at `timeUs`; false when the writer
// refused it or the pixels are shorter than the picture.
inline bool appendPicture(media::MediaWriter& writer, const VideoSampleBuffer& frame, std::int64_t timeUs) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(frame.pixels.constData());
  if (frame.layout == platform::capture::FramePixels::yuv420) {
    const media::PackedYuv420 packed{frame.width, frame.height};
    if (qsizetype(packed.bytes()) > frame.pixels.size()) return false;
    return writer.appendVideo(packed.view(data), timeUs);
  }
  return writer.appendVideo(media::BgraImage{data, frame.width, frame.height, frame.bytesPerRow}, timeUs);
}

}  // namespace runner

#pragma once

#include "platform/media/FfmpegError.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QString>

#include <functional>
#include <optional>

namespace media {

// Hands every packet the encoder has ready to `sink` (valid during the call).
inline std::optional<QString> receivePackets(AVCodecContext* context, AVPacket* packet,
                                             const std::function<void(AVPacket*)>& sink) {
  for (;;) {
    const int rc = avcodec_receive_packet(context, packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return std::nullopt;
    if (rc < 0) return ffmpegError("avcodec_receive_packet", rc);
    sink(packet);
    av_packet_unref(packet);
  }
}

}  // namespace media

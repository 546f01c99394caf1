#pragma once

#include "platform/media/AudioEncoderSettings.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace media {

// FFmpeg's AAC encoder from interleaved float samples. Samples are gathered
// into the encoder's frames (1024 per channel); a mixer that writes blocks of
// 1024 frames fills each one in a single copy.
// Thread: one thread at a time.
class AacEncoder {
 public:
  using PacketSink = std::function<void(AVPacket* packet)>;

  explicit AacEncoder(AudioEncoderSettings settings);
  ~AacEncoder();
  AacEncoder(const AacEncoder&) = delete;
  AacEncoder& operator=(const AacEncoder&) = delete;

  std::optional<QString> open();
  const AVCodecContext* context() const { return context_; }

  // `startFrame`: where the first sample plays, in samples of the output.
  // Consecutive calls continue one another.
  std::optional<QString> encode(std::int64_t startFrame, std::span<const float> interleaved, const PacketSink& sink);
  std::optional<QString> flush(const PacketSink& sink);

 private:
  std::optional<QString> sendPending(const PacketSink& sink);
  std::optional<QString> drain(const PacketSink& sink);

  AudioEncoderSettings settings_;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int frameSize_ = 1024;
  int filled_ = 0;  // samples per channel already in frame_
  std::int64_t framePts_ = 0;
};

}  // namespace media

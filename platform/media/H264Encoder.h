#pragma once

#include "platform/media/BgraImage.h"
#include "platform/media/BgraToYuv420.h"
#include "platform/media/VideoEncoderSettings.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

struct SwsContext;

namespace media {

// libx264 from BGRA or YUV 4:2:0: a YUV picture at the encoder's size is
// lent to the encoder as it is (x264 copies it in); any other goes into a
// YUV 4:2:0 frame of our own (converted by our own converter at the
// encoder's size, by swscale when it must be scaled). Packets carry the global-header flag's layout
// (SPS/PPS in the extradata), as MP4 needs.
// Thread: one thread at a time (x264 runs its own threads inside).
class H264Encoder {
 public:
  // The packet is valid during the call; keep it with av_packet_ref.
  using PacketSink = std::function<void(AVPacket* packet)>;

  explicit H264Encoder(VideoEncoderSettings settings);
  ~H264Encoder();
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  std::optional<QString> open();
  const AVCodecContext* context() const { return context_; }

  // `timeUs`: the picture's time on the output timeline.
  std::optional<QString> encode(const BgraImage& image, std::int64_t timeUs, const PacketSink& sink);
  std::optional<QString> encode(const Yuv420Image& image, std::int64_t timeUs, const PacketSink& sink);
  std::optional<QString> flush(const PacketSink& sink);

 private:
  std::optional<QString> drain(const PacketSink& sink);
  std::optional<QString> warmUp();
  // A scaler from `format` at that size to the encoder's; null: none.
  SwsContext* scalerFrom(int format, int width, int height);
  std::optional<QString> writableFrame();
  std::optional<QString> sendLent(const Yuv420Image& image, std::int64_t timeUs, const PacketSink& sink);
  std::optional<QString> send(AVFrame* frame, std::int64_t timeUs, const PacketSink& sink);

  VideoEncoderSettings settings_;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;  // its picture made on first use
  AVFrame* lent_ = nullptr;   // the caller's planes during one send
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  int scalerWidth_ = 0;
  int scalerHeight_ = 0;
  int scalerFormat_ = -1;
  std::optional<std::int64_t> lastKeyTimeUs_;
  std::int64_t frameDuration_ = 0;  // in the codec's time base
  // The warm-up's length: the real pictures' times are moved on by it in
  // the encoder and back in their packets; packets before it are the
  // warm-up's and are not handed on.
  std::int64_t ptsOffset_ = 0;
};

}  // namespace media

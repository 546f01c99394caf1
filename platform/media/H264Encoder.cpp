#include "platform/media/H264Encoder.h"

#include "platform/media/BgraToYuv420.h"
#include "platform/media/FfmpegError.h"
#include "platform/media/ReceivePackets.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace media {
namespace {
constexpr AVRational kTimeBase{1, 90000};
}

H264Encoder::H264Encoder(VideoEncoderSettings settings) : settings_(std::move(settings)) {}

H264Encoder::~H264Encoder() {
  sws_freeContext(scaler_);
  av_packet_free(&packet_);
  av_frame_free(&lent_);
  av_frame_free(&frame_);
  avcodec_free_context(&context_);
}

std::optional<QString> H264Encoder::open() {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return QStringLiteral("H.264 encoder libx264 is not available");
  context_ = avcodec_alloc_context3(codec);
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  lent_ = av_frame_alloc();
  if (!context_ || !packet_ || !frame_ || !lent_) return QStringLiteral("out of memory");
  context_->width = settings_.width;
  context_->height = settings_.height;
  context_->pix_fmt = AV_PIX_FMT_YUV420P;
  context_->time_base = kTimeBase;
  context_->framerate = AVRational{settings_.expectedSourceFrameRate, 1};
  context_->bit_rate = settings_.averageBitRate;
  if (settings_.maxBitRate > 0 && settings_.rateBufferBits > 0) {
    context_->rc_max_rate = settings_.maxBitRate;
    context_->rc_buffer_size = settings_.rateBufferBits;
  }
  context_->gop_size = settings_.maxKeyFrameInterval;
  context_->max_b_frames = settings_.allowFrameReordering ? 3 : 0;
  context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  context_->thread_count = settings_.threads;
  av_opt_set(context_->priv_data, "preset", settings_.preset.toLatin1().constData(), 0);
  av_opt_set(context_->priv_data, "profile", "high", 0);
  av_opt_set(context_->priv_data, "coder", "cabac", 0);
  // Key frames only on the GOP grid (and where the duration bound forces
  // one), so segments cut at predictable times.
  av_opt_set(context_->priv_data, "x264-params", "scenecut=0", 0);
  av_opt_set(context_->priv_data, "forced-idr", "1", 0);
  if (const int rc = avcodec_open2(context_, codec, nullptr); rc < 0) return ffmpegError("avcodec_open2 (libx264)", rc);
  frameDuration_ = av_rescale_q(1, AVRational{1, settings_.expectedSourceFrameRate}, kTimeBase);
  return warmUp();
}

std::optional<QString> H264Encoder::warmUp() {
  // Only without reordering: with B-frames the pictures held for
  // reordering mix warm-up and real ones, and the file did not decode.
  const int frames = settings_.allowFrameReordering ? 0 : std::max(settings_.warmUpFrames, 0);
  if (frames == 0) return std::nullopt;
  if (auto error = writableFrame()) return error;
  // Mid grey, before the recording's zero (x264 wants times from 0 up, so the
  // real ones are moved on by the warm-up's length); drain drops the packets.
  std::memset(frame_->data[0], 128, std::size_t(frame_->linesize[0]) * std::size_t(context_->height));
  for (int plane = 1; plane < 3; ++plane) {
    std::memset(frame_->data[plane], 128, std::size_t(frame_->linesize[plane]) * std::size_t((context_->height + 1) / 2));
  }
  const PacketSink none = [](AVPacket*) {};
  for (int i = frames; i > 0; --i) {
    frame_->pts = std::int64_t(frames - i) * frameDuration_;
    frame_->pict_type = AV_PICTURE_TYPE_NONE;
    if (const int rc = avcodec_send_frame(context_, frame_); rc < 0) return ffmpegError("avcodec_send_frame", rc);
    if (auto error = drain(none)) return error;
  }
  // Our own picture goes back to being made on first use.
  av_frame_unref(frame_);
  // The first real picture is forced to be a key frame (an IDR), so the
  // stream starts clean there.
  lastKeyTimeUs_.reset();
  ptsOffset_ = std::int64_t(frames) * frameDuration_;
  return std::nullopt;
}

SwsContext* H264Encoder::scalerFrom(int format, int width, int height) {
  if (!scaler_ || scalerFormat_ != format || scalerWidth_ != width || scalerHeight_ != height) {
    sws_freeContext(scaler_);
    scaler_ = sws_getContext(width, height, AVPixelFormat(format), context_->width, context_->height,
                             AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    scalerFormat_ = format;
    scalerWidth_ = width;
    scalerHeight_ = height;
  }
  return scaler_;
}

std::optional<QString> H264Encoder::writableFrame() {
  // Only a picture that must be converted or scaled needs a frame of our
  // own (3 MiB at 1080p), so it is made on first use.
  if (!frame_->buf[0]) {
    frame_->format = context_->pix_fmt;
    frame_->width = context_->width;
    frame_->height = context_->height;
    if (const int rc = av_frame_get_buffer(frame_, 0); rc < 0) return ffmpegError("av_frame_get_buffer", rc);
  }
  // The encoder may still hold the previous picture; then this gets a new one.
  if (const int rc = av_frame_make_writable(frame_); rc < 0) return ffmpegError("av_frame_make_writable", rc);
  return std::nullopt;
}

std::optional<QString> H264Encoder::encode(const BgraImage& image, std::int64_t timeUs, const PacketSink& sink) {
  if (!context_) return QStringLiteral("encoder not open");
  if (auto error = writableFrame()) return error;
  if (image.width == context_->width && image.height == context_->height) {
    bgraToYuv420(image, frame_->data, frame_->linesize);
  } else {
    SwsContext* scaler = scalerFrom(AV_PIX_FMT_BGRA, image.width, image.height);
    if (!scaler) return QStringLiteral("no BGRA to YUV conversion for %1x%2").arg(image.width).arg(image.height);
    const std::uint8_t* src[1] = {image.data};
    const int srcStride[1] = {image.bytesPerRow};
    sws_scale(scaler, src, srcStride, 0, image.height, frame_->data, frame_->linesize);
  }
  return send(frame_, timeUs, sink);
}

std::optional<QString> H264Encoder::encode(const Yuv420Image& image, std::int64_t timeUs, const PacketSink& sink) {
  if (!context_) return QStringLiteral("encoder not open");
  if (image.width == context_->width && image.height == context_->height) return sendLent(image, timeUs, sink);
  if (auto error = writableFrame()) return error;
  SwsContext* scaler = scalerFrom(AV_PIX_FMT_YUV420P, image.width, image.height);
  if (!scaler) return QStringLiteral("no YUV scaling for %1x%2").arg(image.width).arg(image.height);
  sws_scale(scaler, image.planes, image.strides, 0, image.height, frame_->data, frame_->linesize);
  return send(frame_, timeUs, sink);
}

std::optional<QString> H264Encoder::sendLent(const Yuv420Image& image, std::int64_t timeUs, const PacketSink& sink) {
  // The caller's planes go to the encoder as they are: libx264 copies the
  // picture into a frame of its own while it is sent, so a copy of ours in
  // between would only cost a picture of memory and a pass over it. The
  // buffer frees nothing; the picture stays the caller's.
  AVBufferRef* lent = av_buffer_create(const_cast<std::uint8_t*>(image.planes[0]),
                                       std::size_t(image.strides[0]) * std::size_t(image.height),
                                       [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
  if (!lent) return QStringLiteral("out of memory");
  lent_->buf[0] = lent;
  lent_->format = context_->pix_fmt;
  lent_->width = image.width;
  lent_->height = image.height;
  for (int plane = 0; plane < 3; ++plane) {
    lent_->data[plane] = const_cast<std::uint8_t*>(image.planes[plane]);
    lent_->linesize[plane] = image.strides[plane];
  }
  std::optional<QString> error = send(lent_, timeUs, sink);
  // Sent and drained, an encoder that copies holds no reference any more;
  // one that kept it would read the caller's memory after the call.
  const bool kept = av_buffer_get_ref_count(lent) > 1;
  av_frame_unref(lent_);
  if (!error && kept) error = QStringLiteral("the H.264 encoder kept a picture it was lent");
  return error;
}

std::optional<QString> H264Encoder::send(AVFrame* frame, std::int64_t timeUs, const PacketSink& sink) {
  frame->pts = av_rescale_q(timeUs, AVRational{1, 1000000}, kTimeBase) + ptsOffset_;
  const bool forceKey = settings_.maxKeyFrameIntervalDuration > 0 &&
                        (!lastKeyTimeUs_ || double(timeUs - *lastKeyTimeUs_) >=
                                                settings_.maxKeyFrameIntervalDuration * 1e6 - 1000.0);
  frame->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  if (forceKey) lastKeyTimeUs_ = timeUs;
  if (const int rc = avcodec_send_frame(context_, frame); rc < 0) return ffmpegError("avcodec_send_frame", rc);
  return drain(sink);
}

std::optional<QString> H264Encoder::flush(const PacketSink& sink) {
  if (!context_) return std::nullopt;
  if (const int rc = avcodec_send_frame(context_, nullptr); rc < 0 && rc != AVERROR_EOF) {
    return ffmpegError("avcodec_send_frame (flush)", rc);
  }
  return drain(sink);
}

std::optional<QString> H264Encoder::drain(const PacketSink& sink) {
  return receivePackets(context_, packet_, [this, &sink](AVPacket* packet) {
    if (packet->pts < ptsOffset_) return;
    packet->pts -= ptsOffset_;
    packet->dts -= ptsOffset_;
    if (packet->duration <= 0) packet->duration = frameDuration_;
    sink(packet);
  });
}

}  // namespace media

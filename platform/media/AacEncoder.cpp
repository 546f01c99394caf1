/*
 * Turns interleaved float samples into AAC packets, handed to the caller's sink as the codec
 * releases them. open() must succeed before encode(); samples then collect in one reused planar
 * frame, which goes to the codec whenever it is full, across call boundaries if need be. flush()
 * sends the partly filled rest and ends the stream. Failures come back as text, and an empty
 * optional means success.
 */
#include "platform/media/AacEncoder.h"

#include "platform/media/FfmpegError.h"
#include "platform/media/ReceivePackets.h"

#include <algorithm>

namespace media {

AacEncoder::AacEncoder(AudioEncoderSettings settings) : settings_(settings) {}

// The FFmpeg free functions accept null pointers, so a failed open() needs no cleanup of its own.
AacEncoder::~AacEncoder() {
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&context_);
}

std::optional<QString> AacEncoder::open() {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return QStringLiteral("AAC encoder is not available");
  context_ = avcodec_alloc_context3(codec);
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (!context_ || !packet_ || !frame_) return QStringLiteral("out of memory");
  context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context_->sample_rate = settings_.sampleRate;
  av_channel_layout_default(&context_->ch_layout, settings_.channels);
  context_->bit_rate = settings_.bitRate;
  // Timestamps count samples: at 48000 Hz a pts of 48000 is one second.
  context_->time_base = AVRational{1, settings_.sampleRate};
  // MP4 keeps the codec configuration in its header, not in the packets.
  context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int rc = avcodec_open2(context_, codec, nullptr); rc < 0) return ffmpegError("avcodec_open2 (aac)", rc);
  // Known only after avcodec_open2; the buffer below is sized from it.
  frameSize_ = context_->frame_size > 0 ? context_->frame_size : 1024;
  frame_->format = context_->sample_fmt;
  frame_->sample_rate = context_->sample_rate;
  frame_->nb_samples = frameSize_;
  if (const int rc = av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout); rc < 0) {
    return ffmpegError("av_channel_layout_copy", rc);
  }
  if (const int rc = av_frame_get_buffer(frame_, 0); rc < 0) return ffmpegError("av_frame_get_buffer", rc);
  return std::nullopt;
}

std::optional<QString> AacEncoder::encode(std::int64_t startFrame, std::span<const float> interleaved,
                                          const PacketSink& sink) {
  if (!context_) return QStringLiteral("encoder not open");
  const int channels = settings_.channels;
  const auto frames = std::int64_t(interleaved.size()) / channels;
  std::int64_t done = 0;
  while (done < frames) {
    if (filled_ == 0) {
      // The codec may still hold a reference to the last frame's buffer; writing into it would
      // alter audio not yet encoded.
      if (const int rc = av_frame_make_writable(frame_); rc < 0) return ffmpegError("av_frame_make_writable", rc);
      framePts_ = startFrame + done;
    }
    // With 1000 of 1024 samples filled, a block of 1024 gives 24 to this frame and 1000 to the
    // next.
    const int take = int(std::min<std::int64_t>(frameSize_ - filled_, frames - done));
    const float* in = interleaved.data() + done * channels;
    for (int c = 0; c < channels; ++c) {
      float* out = reinterpret_cast<float*>(frame_->data[c]) + filled_;
      for (int i = 0; i < take; ++i) out[i] = in[i * channels + c];
    }
    filled_ += take;
    done += take;
    if (filled_ == frameSize_) {
      if (auto error = sendPending(sink)) return error;
    }
  }
  return std::nullopt;
}

std::optional<QString> AacEncoder::sendPending(const PacketSink& sink) {
  frame_->nb_samples = filled_;
  frame_->pts = framePts_;
  filled_ = 0;
  if (const int rc = avcodec_send_frame(context_, frame_); rc < 0) return ffmpegError("avcodec_send_frame", rc);
  return drain(sink);
}

std::optional<QString> AacEncoder::flush(const PacketSink& sink) {
  if (!context_) return std::nullopt;
  if (filled_ > 0) {
    if (auto error = sendPending(sink)) return error;
  }
  // A null frame marks the end of the stream; AVERROR_EOF means that it was already marked.
  if (const int rc = avcodec_send_frame(context_, nullptr); rc < 0 && rc != AVERROR_EOF) {
    return ffmpegError("avcodec_send_frame (flush)", rc);
  }
  return drain(sink);
}

std::optional<QString> AacEncoder::drain(const PacketSink& sink) {
  return receivePackets(context_, packet_, sink);
}

}  // namespace media

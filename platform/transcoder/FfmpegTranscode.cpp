// MKV (or anything FFmpeg reads) into MP4: H.264 and AAC streams are copied,
// any other video is encoded with libx264 at a fixed frame rate and any other
// audio with FFmpeg's AAC encoder.
#include "platform/transcoder/TranscoderModuleApi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QByteArray>
#include <QFile>

#include <cmath>
#include <memory>

namespace transcoder {
namespace {

QString avError(const char* step, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return QStringLiteral("%1: %2").arg(QString::fromLatin1(step), QString::fromUtf8(text));
}

struct FormatInDeleter {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// avformat_free_context leaves pb open, so the file is closed first. After finish() pb is already
// null, so this close serves runs that failed earlier.
struct FormatOutDeleter {
  void operator()(AVFormatContext* c) const {
    if (c && c->pb && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
  void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct SwrDeleter {
  void operator()(SwrContext* c) const { swr_free(&c); }
};
struct FifoDeleter {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// Thrown by the steps below and caught in Conversion::run(), so it does not cross the module's
// function table.
struct Failure {
  QString text;
};

void check(int code, const char* step) {
  if (code < 0) throw Failure{avError(step, code)};
}

// One input stream on its way to one output stream: copied, or decoded and
// encoded again.
struct Lane {
  // Negative when there is no such stream. av_find_best_stream puts its error code here, so tests
  // compare with 0, not with -1.
  int inIndex = -1;
  AVStream* in = nullptr;
  AVStream* out = nullptr;
  bool copy = false;
  CodecPtr decoder;
  CodecPtr encoder;
};

// Good for one run. Each packet read from in_ goes to the lane of its stream: a copied one
// straight to the muxer with rescaled timestamps, any other through decoder, scaler or resampler,
// and encoder. The first Failure ends the run, and the unique_ptrs release whatever was open by
// then.
class Conversion {
 public:
  Conversion(const TranscodeRequest& request, const std::atomic<bool>& cancel) : request_(request), cancel_(cancel) {}

  TranscodeResult run() {
    TranscodeResult result;
    try {
      openInput();
      openOutput();
      pump();
      finish();
      result.ok = true;
      result.copiedVideo = video_.copy;
      // Also true when there is no audio stream or none was asked for.
      result.copiedAudio = audio_.inIndex < 0 || audio_.copy;
    } catch (const Failure& f) {
      result.error = f.text;
    }
    return result;
  }

 private:
  // FFmpeg polls this while it blocks on input. A nonzero answer makes the blocked call fail, so a
  // cancel need not wait for the read timeout.
  static int interrupted(void* opaque) { return static_cast<const std::atomic<bool>*>(opaque)->load() ? 1 : 0; }

  void throwIfCancelled() const {
    if (cancel_.load()) throw Failure{QStringLiteral("cancelled")};
  }

  QByteArray whitelist() const {
    if (!request_.protocolWhitelist.isEmpty()) return request_.protocolWhitelist.toUtf8();
    const bool remote = request_.input.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                        request_.input.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    // A remote input gets no "file", so a playlist it returns cannot draw in local files.
    return remote ? QByteArrayLiteral("http,https,tcp,tls") : QByteArrayLiteral("file");
  }

  void openInput() {
    // Allocated here rather than by avformat_open_input, because the interrupt callback must be in
    // place before the open, which can itself block.
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) throw Failure{QStringLiteral("out of memory")};
    raw->interrupt_callback.callback = &Conversion::interrupted;
    raw->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(&cancel_);
    AVDictionary* options = nullptr;
    // rw_timeout is in microseconds: 30000 ms become 30000000. Widening first keeps waits above
    // 2147483 ms from overflowing an int.
    av_dict_set(&options, "rw_timeout", QByteArray::number(qint64(request_.readTimeoutMs) * 1000).constData(), 0);
    av_dict_set(&options, "protocol_whitelist", whitelist().constData(), 0);
    const QByteArray url = QFile::encodeName(request_.input);
    // On failure avformat_open_input frees the context itself, so in_ takes it only after the
    // check; owning it earlier would free it twice.
    const int opened = avformat_open_input(&raw, url.constData(), nullptr, &options);
    av_dict_free(&options);
    check(opened, "open input");
    in_.reset(raw);
    check(avformat_find_stream_info(in_.get(), nullptr), "read stream info");
    video_.inIndex = av_find_best_stream(in_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video_.inIndex < 0) throw Failure{QStringLiteral("no video stream")};
    if (request_.includeAudio) audio_.inIndex = av_find_best_stream(in_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    video_.in = in_->streams[video_.inIndex];
    if (audio_.inIndex >= 0) audio_.in = in_->streams[audio_.inIndex];
    video_.copy = video_.in->codecpar->codec_id == AV_CODEC_ID_H264;
    if (audio_.in) audio_.copy = audio_.in->codecpar->codec_id == AV_CODEC_ID_AAC;
  }

  CodecPtr openDecoder(AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) throw Failure{QStringLiteral("no decoder for the input")};
    CodecPtr c(avcodec_alloc_context3(codec));
    check(avcodec_parameters_to_context(c.get(), stream->codecpar), "decoder parameters");
    c->pkt_timebase = stream->time_base;
    check(avcodec_open2(c.get(), codec, nullptr), "open decoder");
    return c;
  }

  void openOutput() {
    AVFormatContext* raw = nullptr;
    const QByteArray path = QFile::encodeName(request_.output);
    check(avformat_alloc_output_context2(&raw, nullptr, "mp4", path.constData()), "make output");
    out_.reset(raw);
    // Streams first, file second: avio_open truncates, so a missing codec or a failed encoder
    // leaves an existing output file as it was. The header comes last because it needs both the
    // streams' parameters and pb.
    addVideo();
    if (audio_.in) addAudio();
    check(avio_open(&out_->pb, path.constData(), AVIO_FLAG_WRITE), "open output");
    check(avformat_write_header(out_.get(), nullptr), "write header");
  }

  void addVideo() {
    video_.out = avformat_new_stream(out_.get(), nullptr);
    if (video_.copy) {
      check(avcodec_parameters_copy(video_.out->codecpar, video_.in->codecpar), "copy video parameters");
      // The tag belongs to the input's container and may not be valid in MP4; zero lets the muxer
      // choose.
      video_.out->codecpar->codec_tag = 0;
      // Only a wish: avformat_write_header may pick another unit, so packets are rescaled to
      // out->time_base as it stands when they are written.
      video_.out->time_base = video_.in->time_base;
      return;
    }
    video_.decoder = openDecoder(video_.in);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) throw Failure{QStringLiteral("no H.264 encoder")};
    video_.encoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext* e = video_.encoder.get();
    // Even sizes: 4:2:0 needs them.
    e->width = video_.decoder->width & ~1;
    // Clearing the lowest bit rounds down, 1081 to 1080. A size of 1 becomes 0 and is refused
    // next.
    e->height = video_.decoder->height & ~1;
    if (e->width <= 0 || e->height <= 0) throw Failure{QStringLiteral("the video has no size")};
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame slot, so encodeVideo can use the slot number as pts.
    e->time_base = AVRational{1, request_.frameRate};
    e->framerate = AVRational{request_.frameRate, 1};
    e->sample_aspect_ratio = video_.decoder->sample_aspect_ratio;
    e->gop_size = request_.frameRate * 2;
    // MP4 keeps the codec's parameter sets in its header, not in the stream. The flag must be set
    // before the encoder opens, so that the parameters copied from it afterwards include them.
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "crf", QByteArray::number(request_.crf).constData(), 0);
    const int opened = avcodec_open2(e, codec, &options);
    av_dict_free(&options);
    check(opened, "open H.264 encoder");
    check(avcodec_parameters_from_context(video_.out->codecpar, e), "video parameters");
    video_.out->time_base = e->time_base;
    scaler_.reset(sws_getContext(video_.decoder->width, video_.decoder->height, video_.decoder->pix_fmt, e->width,
                                 e->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler_) throw Failure{QStringLiteral("cannot convert the picture format")};
  }

  void addAudio() {
    audio_.out = avformat_new_stream(out_.get(), nullptr);
    if (audio_.copy) {
      check(avcodec_parameters_copy(audio_.out->codecpar, audio_.in->codecpar), "copy audio parameters");
      audio_.out->codecpar->codec_tag = 0;
      audio_.out->time_base = audio_.in->time_base;
      return;
    }
    audio_.decoder = openDecoder(audio_.in);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) throw Failure{QStringLiteral("no AAC encoder")};
    audio_.encoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext* e = audio_.encoder.get();
    e->sample_rate = audio_.decoder->sample_rate > 0 ? audio_.decoder->sample_rate : 48000;
    // Six channels are mixed down to two, and a count of 0 becomes 1.
    const int channels = qBound(1, audio_.decoder->ch_layout.nb_channels, 2);
    av_channel_layout_default(&e->ch_layout, channels);
    e->sample_fmt = AV_SAMPLE_FMT_FLTP;
    e->bit_rate = 128000;
    e->time_base = AVRational{1, e->sample_rate};
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(e, codec, nullptr), "open AAC encoder");
    check(avcodec_parameters_from_context(audio_.out->codecpar, e), "audio parameters");
    audio_.out->time_base = e->time_base;
    SwrContext* swr = nullptr;
    AVChannelLayout inLayout = audio_.decoder->ch_layout;
    if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&inLayout, inLayout.nb_channels);
    check(swr_alloc_set_opts2(&swr, &e->ch_layout, e->sample_fmt, e->sample_rate, &inLayout,
                              audio_.decoder->sample_fmt, audio_.decoder->sample_rate, 0, nullptr),
          "make resampler");
    resampler_.reset(swr);
    check(swr_init(swr), "start resampler");
    // Room for four encoder frames to begin with; av_audio_fifo_write enlarges the queue when more
    // arrives.
    fifo_.reset(av_audio_fifo_alloc(e->sample_fmt, channels, e->frame_size * 4));
    if (!fifo_) throw Failure{QStringLiteral("out of memory")};
  }

  void pump() {
    PacketPtr packet(av_packet_alloc());
    for (;;) {
      throwIfCancelled();
      const int read = av_read_frame(in_.get(), packet.get());
      if (read == AVERROR_EOF) break;
      // A cancel makes a blocked read fail, so this comes before the check of the code: the run
      // then reports "cancelled" and not a read error. A cancel at the end of the input is caught
      // in finish().
      if (cancel_.load()) throw Failure{QStringLiteral("cancelled")};
      check(read, "read input");
      Lane* lane = packet->stream_index == video_.inIndex   ? &video_
                   : packet->stream_index == audio_.inIndex ? &audio_
                                                            : nullptr;
      if (lane && lane->copy) {
        av_packet_rescale_ts(packet.get(), lane->in->time_base, lane->out->time_base);
        packet->stream_index = lane->out->index;
        packet->pos = -1;
        check(av_interleaved_write_frame(out_.get(), packet.get()), "write packet");
      } else if (lane) {
        decode(*lane, packet.get());
      }
      av_packet_unref(packet.get());
      if (avio_tell(out_->pb) > request_.maxOutputBytes) throw Failure{QStringLiteral("the output grew too large")};
    }
    // Codecs hold frames back, so the end of the input is not yet the end of the output; a null
    // packet draws the rest out. audio_.decoder is null for copied audio as well as for none.
    if (!video_.copy) decode(video_, nullptr);
    if (audio_.decoder) decode(audio_, nullptr);
  }

  // Each call takes out every frame that is ready, so the decoder has room for the next packet and
  // sending does not meet EAGAIN. A null packet drains the decoder and then flushes the lane's
  // encoder.
  void decode(Lane& lane, const AVPacket* packet) {
    const int sent = avcodec_send_packet(lane.decoder.get(), packet);
    if (sent < 0 && sent != AVERROR_EOF) {
      // A damaged packet costs a frame, not the whole file.
      if (sent == AVERROR_INVALIDDATA) return;
      check(sent, "decode");
    }
    FramePtr frame(av_frame_alloc());
    for (;;) {
      const int got = avcodec_receive_frame(lane.decoder.get(), frame.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
      if (got == AVERROR_INVALIDDATA) continue;
      check(got, "decode");
      if (&lane == &video_) {
        encodeVideo(frame.get());
      } else {
        queueAudio(frame.get());
      }
      av_frame_unref(frame.get());
    }
    if (!packet) {
      if (&lane == &video_) {
        encode(video_, nullptr);
      } else {
        // The last partial chunk must go in before the null frame, after which the encoder accepts
        // no more.
        drainAudio(true);
        encode(audio_, nullptr);
      }
    }
  }

  void encodeVideo(const AVFrame* frame) {
    const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (ts == AV_NOPTS_VALUE) return;
    if (videoStart_ == AV_NOPTS_VALUE) videoStart_ = ts;
    // The frame that falls on each slot of the fixed rate; extra ones are dropped.
    const double seconds = double(ts - videoStart_) * av_q2d(video_.in->time_base);
    // At 30 frames a second, timestamps of 0, 17, 33 and 67 ms give 0, 0.51, 0.99 and 2.01, hence
    // slots 0, 1, 1 and 2, and the third frame is dropped. A slower source leaves slots empty; no
    // frame is repeated.
    const int64_t slot = std::llround(seconds * request_.frameRate);
    // This also keeps pts strictly rising, as the encoder requires, when a timestamp steps back.
    if (slot <= lastVideoSlot_) return;
    lastVideoSlot_ = slot;
    FramePtr scaled(av_frame_alloc());
    scaled->format = AV_PIX_FMT_YUV420P;
    scaled->width = video_.encoder->width;
    scaled->height = video_.encoder->height;
    check(av_frame_get_buffer(scaled.get(), 0), "picture buffer");
    sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, scaled->data, scaled->linesize);
    scaled->pts = slot;
    encode(video_, scaled.get());
  }

  void queueAudio(const AVFrame* frame) {
    AVCodecContext* e = audio_.encoder.get();
    // An upper bound that includes samples still held in the resampler. swr_convert returns the
    // real number, and only that many are queued.
    const int room = swr_get_out_samples(resampler_.get(), frame->nb_samples);
    FramePtr converted(av_frame_alloc());
    converted->format = e->sample_fmt;
    converted->sample_rate = e->sample_rate;
    check(av_channel_layout_copy(&converted->ch_layout, &e->ch_layout), "audio layout");
    converted->nb_samples = room;
    check(av_frame_get_buffer(converted.get(), 0), "audio buffer");
    const int made = swr_convert(resampler_.get(), converted->data, room,
                                 const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    check(made, "resample");
    check(av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(converted->data), made), "queue audio");
    drainAudio(false);
  }

  // The encoder wants full frames except for the last. With a frame size of 1024 and 2500 samples
  // queued, two chunks go out and 452 samples stay; with `all` set those go out too.
  void drainAudio(bool all) {
    AVCodecContext* e = audio_.encoder.get();
    const int frameSize = e->frame_size > 0 ? e->frame_size : 1024;
    while (av_audio_fifo_size(fifo_.get()) >= frameSize || (all && av_audio_fifo_size(fifo_.get()) > 0)) {
      const int n = std::min(frameSize, av_audio_fifo_size(fifo_.get()));
      FramePtr chunk(av_frame_alloc());
      chunk->format = e->sample_fmt;
      chunk->sample_rate = e->sample_rate;
      check(av_channel_layout_copy(&chunk->ch_layout, &e->ch_layout), "audio layout");
      chunk->nb_samples = n;
      check(av_frame_get_buffer(chunk.get(), 0), "audio buffer");
      check(av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(chunk->data), n), "dequeue audio");
      chunk->pts = audioSamples_;
      audioSamples_ += n;
      encode(audio_, chunk.get());
    }
  }

  // A null frame flushes: the encoder gives up its remaining packets and ends with EOF, while
  // EAGAIN means it wants more frames. One frame may yield no packet or several. The interleaved
  // write takes over the packet's data and leaves it blank for the next receive.
  void encode(Lane& lane, const AVFrame* frame) {
    check(avcodec_send_frame(lane.encoder.get(), frame), "encode");
    PacketPtr packet(av_packet_alloc());
    for (;;) {
      const int got = avcodec_receive_packet(lane.encoder.get(), packet.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
      check(got, "encode");
      av_packet_rescale_ts(packet.get(), lane.encoder->time_base, lane.out->time_base);
      packet->stream_index = lane.out->index;
      check(av_interleaved_write_frame(out_.get(), packet.get()), "write packet");
    }
  }

  // The trailer holds the MP4 index, without which players cannot read the file. Closing here and
  // not in the deleter writes out the buffered rest and turns an error such as a full disk into a
  // failed run.
  void finish() {
    throwIfCancelled();
    check(av_write_trailer(out_.get()), "write trailer");
    check(avio_closep(&out_->pb), "close output");
  }

  // Both are references, so the caller must keep them alive until run() returns.
  const TranscodeRequest& request_;
  const std::atomic<bool>& cancel_;
  std::unique_ptr<AVFormatContext, FormatInDeleter> in_;
  std::unique_ptr<AVFormatContext, FormatOutDeleter> out_;
  Lane video_;
  Lane audio_;
  std::unique_ptr<SwsContext, SwsDeleter> scaler_;
  std::unique_ptr<SwrContext, SwrDeleter> resampler_;
  std::unique_ptr<AVAudioFifo, FifoDeleter> fifo_;
  // The first usable timestamp; encoded video is counted from it and so starts at slot 0.
  int64_t videoStart_ = AV_NOPTS_VALUE;
  int64_t lastVideoSlot_ = -1;
  int64_t audioSamples_ = 0;
};

}  // namespace

TranscodeResult runFfmpegTranscode(const TranscodeRequest& request, const std::atomic<bool>& cancel) {
  // Failures come back as the result's text; the encoders' chatter is not wanted.
  av_log_set_level(AV_LOG_ERROR);
  // Refused even if the video would only be copied, since the input is not open yet. A rate of 0
  // would give the encoder a time base of 1/0.
  if (request.frameRate <= 0) return TranscodeResult{false, QStringLiteral("frame rate must be above 0")};
  return Conversion(request, cancel).run();
}

}  // namespace transcoder

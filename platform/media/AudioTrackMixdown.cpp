#include "platform/media/MediaModuleApi.h"

#include "platform/media/AacEncoder.h"
#include "platform/media/AudioConverter.h"
#include "platform/media/FfmpegError.h"
#include "platform/media/Mp4Muxer.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QFile>

#include <algorithm>
#include <memory>

namespace media {
namespace {

constexpr int kBlockFrames = 1024;

struct Input {
  AVFormatContext* format = nullptr;
  ~Input() { avformat_close_input(&format); }
};

struct TrackDecoder {
  int streamIndex = -1;
  int trackIndex = 0;
  float gain = 1.0f;
  AVCodecContext* codec = nullptr;
  std::unique_ptr<AudioConverter> converter;
  std::vector<float> pending;  // converted, interleaved, not yet mixed
  size_t consumed = 0;         // samples of `pending` already mixed
  bool ended = false;

  ~TrackDecoder() { avcodec_free_context(&codec); }
  size_t available(int channels) const { return (pending.size() - consumed) / size_t(channels); }
};

// Interleaved float of the decoded frame, whatever its layout.
std::vector<float> interleavedFloat(const AVFrame* frame) {
  const int channels = frame->ch_layout.nb_channels;
  const int n = frame->nb_samples;
  std::vector<float> out(size_t(n) * size_t(channels));
  const auto format = AVSampleFormat(frame->format);
  const bool planar = av_sample_fmt_is_planar(format);
  for (int c = 0; c < channels; ++c) {
    for (int i = 0; i < n; ++i) {
      const int plane = planar ? c : 0;
      const int at = planar ? i : i * channels + c;
      float v = 0.0f;
      switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(frame->extended_data[plane])[at]; break;
        case AV_SAMPLE_FMT_DBL: v = float(reinterpret_cast<const double*>(frame->extended_data[plane])[at]); break;
        case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const std::int16_t*>(frame->extended_data[plane])[at] / 32768.0f; break;
        case AV_SAMPLE_FMT_S32: v = float(reinterpret_cast<const std::int32_t*>(frame->extended_data[plane])[at] / 2147483648.0); break;
        default: break;
      }
      out[size_t(i) * size_t(channels) + size_t(c)] = v;
    }
  }
  return out;
}

class Mixer {
 public:
  Mixer(const AudioTrackMixdown::Options& options, std::vector<std::unique_ptr<TrackDecoder>>& tracks)
      : options_(options), tracks_(tracks), channels_(options.output.channels) {}

  std::optional<QString> open(const QString& outputPath) {
    encoder_ = std::make_unique<AacEncoder>(options_.output);
    if (auto error = encoder_->open()) return error;
    QString error;
    muxer_ = Mp4Muxer::openFile(outputPath, true, &error);
    if (!muxer_) return error;
    return muxer_->writeHeader({{encoder_->context(), false}});
  }

  // Mixes whole blocks while every live track has one (all that is left when
  // `draining`).
  std::optional<QString> mixReady(bool draining) {
    for (;;) {
      size_t frames = draining ? 0 : SIZE_MAX;
      bool anyLive = false;
      for (const auto& t : tracks_) {
        const size_t have = t->available(channels_);
        if (t->ended) {
          if (draining) frames = std::max(frames, have);
          continue;
        }
        anyLive = true;
        frames = draining ? std::max(frames, have) : std::min(frames, have);
      }
      if (!draining && !anyLive) return std::nullopt;
      frames = std::min<size_t>(frames, kBlockFrames);
      if (frames == 0 || (!draining && frames < kBlockFrames)) return std::nullopt;
      block_.assign(frames * size_t(channels_), 0.0f);
      for (auto& t : tracks_) {
        const size_t take = std::min(frames, t->available(channels_)) * size_t(channels_);
        const float* in = t->pending.data() + t->consumed;
        for (size_t i = 0; i < take; ++i) block_[i] += in[i] * t->gain;
        t->consumed += take;
        if (t->consumed > (1u << 16)) {
          t->pending.erase(t->pending.begin(), t->pending.begin() + std::ptrdiff_t(t->consumed));
          t->consumed = 0;
        }
      }
      for (float& v : block_) v = std::clamp(v, -1.0f, 1.0f);
      if (auto error = encode(block_)) return error;
    }
  }

  std::optional<QString> finish() {
    std::optional<QString> muxError;
    auto error = encoder_->flush([&](AVPacket* p) {
      if (!muxError) muxError = muxer_->write(p, 0);
    });
    if (error) return error;
    if (muxError) return muxError;
    auto finishError = muxer_->finish();
    muxer_.reset();
    return finishError;
  }

 private:
  std::optional<QString> encode(std::span<const float> samples) {
    std::optional<QString> muxError;
    auto error = encoder_->encode(written_, samples, [&](AVPacket* p) {
      if (!muxError) muxError = muxer_->write(p, 0);
    });
    written_ += std::int64_t(samples.size()) / channels_;
    return error ? error : muxError;
  }

  const AudioTrackMixdown::Options& options_;
  std::vector<std::unique_ptr<TrackDecoder>>& tracks_;
  int channels_;
  std::unique_ptr<AacEncoder> encoder_;
  std::unique_ptr<Mp4Muxer> muxer_;
  std::vector<float> block_;
  std::int64_t written_ = 0;
};

AudioTrackMixdown::Result failed(AudioTrackMixdown::Result result, QString error) {
  result.status = AudioTrackMixdown::Status::failed;
  result.error = std::move(error);
  return result;
}

std::optional<QString> decodeInto(TrackDecoder& t, AVFrame* frame, const AudioTrackMixdown::Options& options) {
  for (;;) {
    const int rc = avcodec_receive_frame(t.codec, frame);
    if (rc == AVERROR(EAGAIN)) return std::nullopt;
    if (rc == AVERROR_EOF) {
      if (auto error = t.converter->flush(t.pending)) return error;
      t.ended = true;
      return std::nullopt;
    }
    if (rc < 0) return ffmpegError("avcodec_receive_frame", rc);
    const std::vector<float> samples = interleavedFloat(frame);
    const int rate = frame->sample_rate;
    const int channels = frame->ch_layout.nb_channels;
    av_frame_unref(frame);
    if (auto error = t.converter->convert(rate, channels, samples, t.pending)) return error;
    (void)options;
  }
}

}  // namespace

AudioTrackMixdown::Result runFfmpegAudioTrackMixdown(const QString& inputPath, const QString& outputPath,
                                                     const AudioTrackMixdown::Options& options) {
  using Result = AudioTrackMixdown::Result;
  using Status = AudioTrackMixdown::Status;
  Result result;
  Input input;
  const QByteArray path = inputPath.toUtf8();
  if (const int rc = avformat_open_input(&input.format, path.constData(), nullptr, nullptr); rc < 0) {
    return failed(result, ffmpegError("avformat_open_input", rc));
  }
  if (const int rc = avformat_find_stream_info(input.format, nullptr); rc < 0) {
    return failed(result, ffmpegError("avformat_find_stream_info", rc));
  }
  std::vector<std::unique_ptr<TrackDecoder>> tracks;
  std::vector<TrackDecoder*> byStream(input.format->nb_streams, nullptr);
  for (unsigned s = 0; s < input.format->nb_streams; ++s) {
    AVStream* stream = input.format->streams[s];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    const int index = result.trackCount++;
    auto t = std::make_unique<TrackDecoder>();
    t->streamIndex = int(s);
    t->trackIndex = index;
    t->gain = options.gains.empty() ? 1.0f : options.gains[std::min(size_t(index), options.gains.size() - 1)];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    t->codec = codec ? avcodec_alloc_context3(codec) : nullptr;
    int rc = t->codec ? avcodec_parameters_to_context(t->codec, stream->codecpar) : AVERROR_DECODER_NOT_FOUND;
    if (rc >= 0) {
      t->codec->pkt_timebase = stream->time_base;
      rc = avcodec_open2(t->codec, codec, nullptr);
    }
    if (rc < 0) {
      result.skippedTracks.emplace_back(index, ffmpegError("open decoder", rc));
      continue;
    }
    t->converter = std::make_unique<AudioConverter>(options.output.sampleRate, options.output.channels);
    byStream[s] = t.get();
    tracks.push_back(std::move(t));
  }
  if (result.trackCount == 0) return failed(result, QStringLiteral("no audio tracks"));

  if (QFile::exists(outputPath) && !QFile::remove(outputPath)) {
    return failed(result, QStringLiteral("cannot replace %1").arg(outputPath));
  }
  Mixer mixer(options, tracks);
  if (auto error = mixer.open(outputPath)) return failed(result, *error);

  const double duration =
      input.format->duration > 0 ? double(input.format->duration) / AV_TIME_BASE : 0.0;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::optional<QString> error;
  bool cancelled = false;
  for (;;) {
    if (options.cancel && options.cancel->load()) {
      cancelled = true;
      break;
    }
    const int rc = av_read_frame(input.format, packet);
    if (rc == AVERROR_EOF) break;
    if (rc < 0) {
      error = ffmpegError("av_read_frame", rc);
      break;
    }
    TrackDecoder* t = byStream[size_t(packet->stream_index)];
    if (t && !t->ended) {
      if (options.progress && duration > 0 && packet->pts != AV_NOPTS_VALUE) {
        const double at = double(packet->pts) * av_q2d(input.format->streams[packet->stream_index]->time_base);
        options.progress(std::clamp(at / duration, 0.0, 1.0));
      }
      const int sent = avcodec_send_packet(t->codec, packet);
      if (sent < 0 && sent != AVERROR(EAGAIN)) {
        error = ffmpegError("avcodec_send_packet", sent);
      } else {
        error = decodeInto(*t, frame, options);
      }
    }
    av_packet_unref(packet);
    if (!error) error = mixer.mixReady(false);
    if (error) break;
  }
  if (!error && !cancelled) {
    for (auto& t : tracks) {
      if (t->ended) continue;
      avcodec_send_packet(t->codec, nullptr);
      if ((error = decodeInto(*t, frame, options))) break;
      t->ended = true;
    }
  }
  if (!error && !cancelled) error = mixer.mixReady(true);
  if (!error && !cancelled) error = mixer.finish();
  av_packet_free(&packet);
  av_frame_free(&frame);
  if (cancelled || error) {
    QFile::remove(outputPath);
    if (cancelled) {
      result.status = Status::cancelled;
      return result;
    }
    return failed(result, *error);
  }
  if (options.progress) options.progress(1.0);
  result.status = Status::completed;
  return result;
}

}  // namespace media

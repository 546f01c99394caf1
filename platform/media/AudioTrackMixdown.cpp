/*
 * Mixes the audio tracks of a media file into one AAC track in a new MP4 file. A first pass over
 * the streams finds the audio ones; each then gets its own demuxer, decoder and converter. The
 * mixer pulls one block at a time from these, sums the tracks with their gains, clips, encodes and
 * writes, until the tracks have run dry. Only then is the file finished; a cancel or an error
 * during the mix removes it instead. Errors travel up as optional text.
 */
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

// One encoder frame of AAC, so a full block passes through the encoder without being split.
constexpr int kBlockFrames = 1024;

struct Input {
  AVFormatContext* format = nullptr;
  ~Input() { avformat_close_input(&format); }
};

std::optional<QString> openInput(const QString& inputPath, Input& input) {
  const QByteArray path = inputPath.toUtf8();
  if (const int rc = avformat_open_input(&input.format, path.constData(), nullptr, nullptr); rc < 0) {
    return ffmpegError("avformat_open_input", rc);
  }
  if (const int rc = avformat_find_stream_info(input.format, nullptr); rc < 0) {
    return ffmpegError("avformat_find_stream_info", rc);
  }
  return std::nullopt;
}

// One track, read through its own demuxer so that it is decoded only as far
// as the mix has come: a track never waits in memory for another one, however
// the file interleaves them or wherever one of them ends.
struct TrackDecoder {
  // Counts all streams of the file, trackIndex only the audio ones: with video at 0 and audio at 1
  // and 2, stream 2 is track 1.
  int streamIndex = -1;
  int trackIndex = 0;
  float gain = 1.0f;
  Input input;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  std::unique_ptr<AudioConverter> converter;
  std::vector<float> pending;  // converted, interleaved, not yet mixed
  size_t consumed = 0;         // samples of `pending` already mixed
  bool ended = false;

  ~TrackDecoder() {
    av_packet_free(&packet);
    avcodec_free_context(&codec);
  }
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
      // Planar formats keep one plane per channel, packed ones all in plane 0: sample 3 of the
      // right channel in stereo is index 3 of plane 1, or index 7 of plane 0.
      const int plane = planar ? c : 0;
      const int at = planar ? i : i * channels + c;
      float v = 0.0f;
      switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(frame->extended_data[plane])[at]; break;
        case AV_SAMPLE_FMT_DBL: v = float(reinterpret_cast<const double*>(frame->extended_data[plane])[at]); break;
        // Scaled by the size of the negative range, so -32768 becomes -1.0 and 16384 becomes 0.5.
        case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const std::int16_t*>(frame->extended_data[plane])[at] / 32768.0f; break;
        case AV_SAMPLE_FMT_S32: v = float(reinterpret_cast<const std::int32_t*>(frame->extended_data[plane])[at] / 2147483648.0); break;
        default: break;
      }
      out[size_t(i) * size_t(channels) + size_t(c)] = v;
    }
  }
  return out;
}

// Takes every frame the decoder has ready and appends it, converted, to the pending samples.
// Draining until EAGAIN leaves the decoder ready for the next packet.
std::optional<QString> decodeInto(TrackDecoder& t, AVFrame* frame) {
  for (;;) {
    const int rc = avcodec_receive_frame(t.codec, frame);
    if (rc == AVERROR(EAGAIN)) return std::nullopt;
    if (rc == AVERROR_EOF) {
      // The resampler still holds a short tail, which would be lost once the track counts as
      // ended.
      if (auto error = t.converter->flush(t.pending)) return error;
      t.ended = true;
      return std::nullopt;
    }
    if (rc < 0) return ffmpegError("avcodec_receive_frame", rc);
    const std::vector<float> samples = interleavedFloat(frame);
    // Read before the unref, which resets the frame's fields.
    const int rate = frame->sample_rate;
    const int channels = frame->ch_layout.nb_channels;
    av_frame_unref(frame);
    if (auto error = t.converter->convert(rate, channels, samples, t.pending)) return error;
  }
}

// Decodes `t` until it holds `frames` unmixed frames or has ended.
std::optional<QString> fill(TrackDecoder& t, size_t frames, int channels, AVFrame* frame) {
  // Mixed samples go first, so a track holds little more than one block.
  t.pending.erase(t.pending.begin(), t.pending.begin() + std::ptrdiff_t(t.consumed));
  t.consumed = 0;
  while (!t.ended && t.available(channels) < frames) {
    const int rc = av_read_frame(t.input.format, t.packet);
    if (rc == AVERROR_EOF) {
      // A null packet makes the decoder give up the frames it has delayed; decodeInto() then meets
      // the end and flushes the converter.
      avcodec_send_packet(t.codec, nullptr);
      if (auto error = decodeInto(t, frame)) return error;
      t.ended = true;
      continue;
    }
    if (rc < 0) return ffmpegError("av_read_frame", rc);
    // The discard flags set in openTrack() are a hint to the demuxer; packets of other streams
    // that still arrive are dropped here.
    if (t.packet->stream_index != t.streamIndex) {
      av_packet_unref(t.packet);
      continue;
    }
    const int sent = avcodec_send_packet(t.codec, t.packet);
    av_packet_unref(t.packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) return ffmpegError("avcodec_send_packet", sent);
    if (auto error = decodeInto(t, frame)) return error;
  }
  return std::nullopt;
}

// Sums blocks from the tracks and feeds the encoder and the muxer. It holds references to the
// options and the tracks, which must outlive it; open() comes first, then mixBlock() until it
// reports false, then finish().
class Mixer {
 public:
  Mixer(const AudioTrackMixdown::Options& options, std::vector<std::unique_ptr<TrackDecoder>>& tracks)
      : options_(options), tracks_(tracks), channels_(options.output.channels), frame_(av_frame_alloc()) {}
  ~Mixer() { av_frame_free(&frame_); }

  std::optional<QString> open(const QString& outputPath) {
    encoder_ = std::make_unique<AacEncoder>(options_.output);
    // The encoder opens first: the muxer's header is written from its context.
    if (auto error = encoder_->open()) return error;
    QString error;
    muxer_ = Mp4Muxer::openFile(outputPath, true, &error);
    if (!muxer_) return error;
    return muxer_->writeHeader({{encoder_->context(), false}});
  }

  // Mixes one block: every track that is still going gives a whole one, a
  // track that has ended gives what it has left and silence after. `mixed`
  // is false once every track is done.
  std::optional<QString> mixBlock(bool* mixed) {
    *mixed = false;
    size_t frames = 0;
    size_t held = 0;
    for (auto& t : tracks_) {
      if (auto error = fill(*t, kBlockFrames, channels_, frame_)) return error;
      // fill() leaves a full block or an ended track, so the longest track sets the length. Two
      // ended tracks with 300 and 700 frames left give a block of 700, the first silent after 300;
      // the next round finds 0 and stops.
      frames = std::max(frames, t->available(channels_));
      held += t->pending.size();
    }
    // Consumed samples are already erased here, so this counts only unmixed ones, over all tracks
    // and channels.
    peakBuffered_ = std::max(peakBuffered_, held);
    frames = std::min<size_t>(frames, kBlockFrames);
    if (frames == 0) return std::nullopt;
    block_.assign(frames * size_t(channels_), 0.0f);
    for (auto& t : tracks_) {
      const size_t take = std::min(frames, t->available(channels_)) * size_t(channels_);
      const float* in = t->pending.data() + t->consumed;
      for (size_t i = 0; i < take; ++i) block_[i] += in[i] * t->gain;
      t->consumed += take;
    }
    // Sums can leave the range: 0.8 and 0.7 make 1.5, clipped to 1.0.
    for (float& v : block_) v = std::clamp(v, -1.0f, 1.0f);
    *mixed = true;
    return encode(block_);
  }

  std::optional<QString> finish() {
    std::optional<QString> muxError;
    // The sink cannot return an error, so the first one is kept and later packets are skipped.
    auto error = encoder_->flush([&](AVPacket* p) {
      if (!muxError) muxError = muxer_->write(p, 0);
    });
    if (error) return error;
    if (muxError) return muxError;
    auto finishError = muxer_->finish();
    muxer_.reset();
    return finishError;
  }

  double secondsWritten() const { return double(written_) / options_.output.sampleRate; }
  size_t peakBufferedSamples() const { return peakBuffered_; }

 private:
  std::optional<QString> encode(std::span<const float> samples) {
    std::optional<QString> muxError;
    auto error = encoder_->encode(written_, samples, [&](AVPacket* p) {
      if (!muxError) muxError = muxer_->write(p, 0);
    });
    // In frames, not samples; it is the start position of the next block and the base of the
    // progress.
    written_ += std::int64_t(samples.size()) / channels_;
    return error ? error : muxError;
  }

  const AudioTrackMixdown::Options& options_;
  std::vector<std::unique_ptr<TrackDecoder>>& tracks_;
  int channels_;
  AVFrame* frame_;
  std::unique_ptr<AacEncoder> encoder_;
  std::unique_ptr<Mp4Muxer> muxer_;
  std::vector<float> block_;
  std::int64_t written_ = 0;
  size_t peakBuffered_ = 0;
};

AudioTrackMixdown::Result failed(AudioTrackMixdown::Result result, QString error) {
  result.status = AudioTrackMixdown::Status::failed;
  result.error = std::move(error);
  return result;
}

// A decoder for audio stream `s` of the file, reading through its own demuxer.
std::unique_ptr<TrackDecoder> openTrack(const QString& inputPath, unsigned s, std::optional<QString>* error) {
  auto t = std::make_unique<TrackDecoder>();
  t->streamIndex = int(s);
  if ((*error = openInput(inputPath, t->input))) return nullptr;
  // The file was opened anew, so the stream index from the first pass may no longer exist.
  if (s >= t->input.format->nb_streams) {
    *error = QStringLiteral("the input changed while it was read");
    return nullptr;
  }
  for (unsigned other = 0; other < t->input.format->nb_streams; ++other) {
    if (other != s) t->input.format->streams[other]->discard = AVDISCARD_ALL;
  }
  const AVStream* stream = t->input.format->streams[s];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  t->codec = codec ? avcodec_alloc_context3(codec) : nullptr;
  int rc = t->codec ? avcodec_parameters_to_context(t->codec, stream->codecpar) : AVERROR_DECODER_NOT_FOUND;
  if (rc >= 0) {
    t->codec->pkt_timebase = stream->time_base;
    rc = avcodec_open2(t->codec, codec, nullptr);
  }
  if (rc < 0) {
    *error = ffmpegError("open decoder", rc);
    return nullptr;
  }
  t->packet = av_packet_alloc();
  return t;
}

}  // namespace

AudioTrackMixdown::Result runFfmpegAudioTrackMixdown(const QString& inputPath, const QString& outputPath,
                                                     const AudioTrackMixdown::Options& options) {
  using Result = AudioTrackMixdown::Result;
  using Status = AudioTrackMixdown::Status;
  Result result;
  std::vector<unsigned> audioStreams;
  double duration = 0.0;
  {
    Input input;
    if (auto error = openInput(inputPath, input)) return failed(result, *error);
    for (unsigned s = 0; s < input.format->nb_streams; ++s) {
      if (input.format->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) audioStreams.push_back(s);
    }
    // FFmpeg gives the duration in microseconds; 0 stays when it is unknown, and no progress is
    // reported during the mix.
    if (input.format->duration > 0) duration = double(input.format->duration) / AV_TIME_BASE;
  }
  result.trackCount = int(audioStreams.size());
  if (result.trackCount == 0) return failed(result, QStringLiteral("no audio tracks"));

  std::vector<std::unique_ptr<TrackDecoder>> tracks;
  for (int index = 0; index < result.trackCount; ++index) {
    std::optional<QString> error;
    auto t = openTrack(inputPath, audioStreams[size_t(index)], &error);
    if (!t) {
      // A track that cannot be opened is recorded and left out; the others are still mixed.
      result.skippedTracks.emplace_back(index, *error);
      continue;
    }
    t->trackIndex = index;
    // Tracks past the end of the list take its last gain: with 0.5 and 0.8, track 3 gets 0.8.
    t->gain = options.gains.empty() ? 1.0f : options.gains[std::min(size_t(index), options.gains.size() - 1)];
    t->converter = std::make_unique<AudioConverter>(options.output.sampleRate, options.output.channels);
    tracks.push_back(std::move(t));
  }

  if (QFile::exists(outputPath) && !QFile::remove(outputPath)) {
    return failed(result, QStringLiteral("cannot replace %1").arg(outputPath));
  }
  Mixer mixer(options, tracks);
  if (auto error = mixer.open(outputPath)) return failed(result, *error);

  std::optional<QString> error;
  bool cancelled = false;
  for (bool mixed = true; mixed;) {
    if (options.cancel && options.cancel->load()) {
      cancelled = true;
      break;
    }
    if ((error = mixer.mixBlock(&mixed))) break;
    if (options.progress && duration > 0) options.progress(std::clamp(mixer.secondsWritten() / duration, 0.0, 1.0));
  }
  if (!error && !cancelled) error = mixer.finish();
  result.peakBufferedSamples = mixer.peakBufferedSamples();
  if (cancelled || error) {
    QFile::remove(outputPath);
    if (cancelled) {
      result.status = Status::cancelled;
      return result;
    }
    return failed(result, *error);
  }
  // The duration in the input may differ from what was mixed, so the end is reported explicitly.
  if (options.progress) options.progress(1.0);
  result.status = Status::completed;
  return result;
}

}  // namespace media

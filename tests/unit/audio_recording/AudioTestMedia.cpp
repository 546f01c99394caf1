/*
 * Generates sine tones and measures what is left of them once they have been written to a media
 * file. Tones come out either as float sample buffers or as a WAV file. Decoding goes the other
 * way, through FFmpeg, and keeps the first channel of each audio track as floats. The level
 * functions work on those samples, and their results can be compared with a level computed
 * directly from the tone parameters. The functions share no state, so they can be called in any
 * order.
 */
#include "AudioTestMedia.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QFile>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace audiotest {

runner::AudioSampleBuffer tone(double frequency, float amplitude, int sampleRate, int channels,
                               std::int64_t startFrame, int frames, std::int64_t presentationTimeNs) {
  runner::AudioSampleBuffer buffer;
  buffer.presentationTimeNs = presentationTimeNs;
  buffer.sampleRate = sampleRate;
  buffer.channelCount = channels;
  buffer.frameCount = frames;
  QByteArray data(qsizetype(frames) * channels * qsizetype(sizeof(float)), Qt::Uninitialized);
  auto* out = reinterpret_cast<float*>(data.data());
  for (int i = 0; i < frames; ++i) {
    // The phase comes from the absolute frame number, so a block starting at frame 1024 continues
    // the one that covered 0 to 1023 without a click.
    const double t = double(startFrame + i) / sampleRate;
    const auto v = float(amplitude * std::sin(2 * std::numbers::pi * frequency * t));
    for (int c = 0; c < channels; ++c) out[i * channels + c] = v;
  }
  buffer.planes.push_back(data);
  return buffer;
}

std::vector<DecodedTrack> decodeAudioTracks(const QString& path) {
  std::vector<DecodedTrack> tracks;
  AVFormatContext* format = nullptr;
  const QByteArray file = path.toUtf8();
  // On failure FFmpeg frees the context itself, so only the later exits have to close it.
  if (avformat_open_input(&format, file.constData(), nullptr, nullptr) < 0) return {};
  if (avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    return {};
  }
  std::vector<AVCodecContext*> decoders(format->nb_streams, nullptr);
  // Stream numbers and track numbers differ once a stream is skipped: with video as stream 0 and
  // audio as stream 1, trackOf[1] is 0.
  std::vector<int> trackOf(format->nb_streams, -1);
  for (unsigned s = 0; s < format->nb_streams; ++s) {
    const AVCodecParameters* par = format->streams[s]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, par);
    ctx->pkt_timebase = format->streams[s]->time_base;
    // A stream whose decoder will not open keeps its null entry, so it yields no track and its
    // packets are passed over below.
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
      avcodec_free_context(&ctx);
      continue;
    }
    decoders[s] = ctx;
    trackOf[s] = int(tracks.size());
    tracks.push_back({par->sample_rate, par->ch_layout.nb_channels, {}});
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&](unsigned s) {
    // One packet may yield no frame or several, so this reads until the decoder wants more input
    // or has ended.
    while (avcodec_receive_frame(decoders[s], frame) >= 0) {
      // FFmpeg's AAC decoder gives planar float.
      const auto* samples = reinterpret_cast<const float*>(frame->extended_data[0]);
      auto& out = tracks[size_t(trackOf[s])].firstChannel;
      // In planar layout plane 0 holds the first channel alone, so nb_samples floats are exactly
      // that channel.
      out.insert(out.end(), samples, samples + frame->nb_samples);
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    const auto s = unsigned(packet->stream_index);
    if (decoders[s] && avcodec_send_packet(decoders[s], packet) >= 0) take(s);
    av_packet_unref(packet);
  }
  for (unsigned s = 0; s < format->nb_streams; ++s) {
    if (!decoders[s]) continue;
    // A null packet makes the decoder hand out the frames it still holds; without it the end of
    // the track could be lost.
    avcodec_send_packet(decoders[s], nullptr);
    take(s);
    avcodec_free_context(&decoders[s]);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return tracks;
}

double rms(const DecodedTrack& track, double fromSeconds, double toSeconds) {
  const auto from = size_t(std::max(0.0, fromSeconds) * track.sampleRate);
  // A range running past the end is averaged over the samples that exist; one wholly past it gives
  // 0, the same as silence.
  const auto to = std::min(track.firstChannel.size(), size_t(toSeconds * track.sampleRate));
  if (to <= from) return 0.0;
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) sum += double(track.firstChannel[i]) * track.firstChannel[i];
  return std::sqrt(sum / double(to - from));
}

double steadyRms(const DecodedTrack& track, double fromSeconds, double toSeconds) {
  constexpr double kWindow = 0.05;
  std::vector<double> windows;
  // The 1e-9 absorbs rounding from the repeated additions, so 0 to 1 s gives all 20 windows.
  for (double at = fromSeconds; at + kWindow <= toSeconds + 1e-9; at += kWindow) {
    windows.push_back(rms(track, at, at + kWindow));
  }
  if (windows.empty()) return 0.0;
  // Only the middle element needs its sorted place. Of 20 windows index 10 is taken, so even 10
  // silent ones leave a tone level there.
  std::nth_element(windows.begin(), windows.begin() + windows.size() / 2, windows.end());
  return windows[windows.size() / 2];
}

double expectedMixRms(double freqA, float ampA, float gainA, double freqB, float ampB, float gainB) {
  constexpr int kRate = 48000;
  double sum = 0.0;
  for (int i = 0; i < kRate; ++i) {
    const double t = double(i) / kRate;
    const double v = gainA * ampA * std::sin(2 * std::numbers::pi * freqA * t) +
                     gainB * ampB * std::sin(2 * std::numbers::pi * freqB * t);
    // Clamping each summed sample is why this is computed numerically: amplitudes 0.6 and 0.3 with
    // gains 1 and 2.5 can reach 1.35, which is cut to 1.
    const double c = std::clamp(v, -1.0, 1.0);
    sum += c * c;
  }
  return std::sqrt(sum / kRate);
}

bool writeToneWav(const QString& path, double frequency, float amplitude, double seconds, int sampleRate) {
  const auto frames = std::uint32_t(seconds * sampleRate);
  QByteArray pcm(qsizetype(frames) * 2, Qt::Uninitialized);
  auto* out = reinterpret_cast<std::int16_t*>(pcm.data());
  for (std::uint32_t i = 0; i < frames; ++i) {
    // Scaling by 32767 keeps amplitude 1 within 16 bits; a larger amplitude would not fit.
    out[i] = std::int16_t(std::lround(32767.0 * amplitude * std::sin(2 * std::numbers::pi * frequency * i / sampleRate)));
  }
  auto u32 = [](std::uint32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::uint16_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
  // The 36 counts what follows the size field before the samples: 4 for WAVE, 24 for the format
  // chunk and 8 for the data header. One second at 48 kHz has 96000 data bytes, giving 96036.
  QByteArray wav = "RIFF" + u32(36 + std::uint32_t(pcm.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
                   u32(std::uint32_t(sampleRate)) + u32(std::uint32_t(sampleRate) * 2) + u16(2) + u16(16) + "data" +
                   u32(std::uint32_t(pcm.size())) + pcm;
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

}  // namespace audiotest

/*
 * Writes several audio tracks into one file: each buffer is converted to the common rate and
 * channel count, lined up with its track's position, encoded, and its packets passed to the one
 * muxer the tracks share. start() must succeed before append() or finish() do any work, and the
 * first error moves the writer to failed, where it stays. A track's nextFrame is its clock: it
 * decides between silence and trimming, places what is encoded and gives the duration.
 */
#include "platform/media/MediaModuleApi.h"

#include "platform/media/AacEncoder.h"
#include "platform/media/AudioConverter.h"
#include "platform/media/Mp4Muxer.h"

#include <vector>

namespace media {
namespace {
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr double kGapToleranceSeconds = 0.020;
// What a kill of the recording's process costs at most, less the encoders' delay.
constexpr double kFragmentSeconds = 1.0;
class FfmpegMultiTrackAudioWriter final : public MultiTrackAudioWriter {
 public:
  FfmpegMultiTrackAudioWriter(QString path, AudioEncoderSettings settings, int trackCount);
  ~FfmpegMultiTrackAudioWriter() override;

  bool start() override;
  bool append(int track, std::int64_t timeNs, int sampleRate, int channels,
              std::span<const float> interleaved) override;
  bool finish() override;
  double trackDuration(int track) const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace

struct FfmpegMultiTrackAudioWriter::Impl {
  struct Track {
    std::unique_ptr<AacEncoder> encoder;
    std::unique_ptr<AudioConverter> converter;
    std::int64_t nextFrame = 0;  // where the next converted sample plays
    std::vector<float> converted;
  };

  QString path;
  AudioEncoderSettings settings;
  std::vector<Track> tracks;
  std::unique_ptr<Mp4Muxer> muxer;
  std::vector<float> silence;

  // Encodes interleaved samples at nextFrame, then advances it by samples per channel: 2048 stereo
  // samples move it by 1024. The first muxer error is kept and the call's later packets are not
  // written; an encoder error takes precedence in the result.
  std::optional<QString> encode(int index, std::span<const float> samples) {
    Track& track = tracks[size_t(index)];
    const std::int64_t frames = std::int64_t(samples.size()) / settings.channels;
    std::optional<QString> muxError;
    auto error = track.encoder->encode(track.nextFrame, samples, [&](AVPacket* packet) {
      if (!muxError) muxError = muxer->write(packet, index);
    });
    track.nextFrame += frames;
    return error ? error : muxError;
  }

  std::optional<QString> flushEncoder(int index) {
    std::optional<QString> muxError;
    auto error = tracks[size_t(index)].encoder->flush([&](AVPacket* packet) {
      if (!muxError) muxError = muxer->write(packet, index);
    });
    return error ? error : muxError;
  }
};

FfmpegMultiTrackAudioWriter::FfmpegMultiTrackAudioWriter(QString path, AudioEncoderSettings settings, int trackCount)
    : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(path);
  impl_->settings = settings;
  // A negative count becomes zero tracks, which start() then refuses.
  impl_->tracks.resize(size_t(std::max(trackCount, 0)));
}

FfmpegMultiTrackAudioWriter::~FfmpegMultiTrackAudioWriter() = default;

std::unique_ptr<MultiTrackAudioWriter> createFfmpegMultiTrackAudioWriter(QString path, AudioEncoderSettings settings,
                                                                         int trackCount) {
  return std::make_unique<FfmpegMultiTrackAudioWriter>(std::move(path), settings, trackCount);
}

bool FfmpegMultiTrackAudioWriter::start() {
  // A second call opens nothing again: it only tells whether the writer is writing, so a failed or
  // completed one cannot be restarted.
  if (status_ != Status::unknown) return status_ == Status::writing;
  Impl& d = *impl_;
  if (d.tracks.empty()) {
    fail(QStringLiteral("no tracks"));
    return false;
  }
  QString error;
  d.muxer = Mp4Muxer::openFile(d.path, false, &error, kFragmentSeconds);
  if (!d.muxer) {
    fail(error);
    return false;
  }
  // Filled in track order, because encode() passes the track's index to the muxer as the stream's.
  // The encoders are opened first, as the header is written from their contexts.
  std::vector<Mp4Muxer::Stream> streams;
  for (Impl::Track& track : d.tracks) {
    track.encoder = std::make_unique<AacEncoder>(d.settings);
    if (auto openError = track.encoder->open()) {
      fail(*openError);
      return false;
    }
    track.converter = std::make_unique<AudioConverter>(d.settings.sampleRate, d.settings.channels);
    streams.push_back({track.encoder->context(), false});
  }
  if (auto headerError = d.muxer->writeHeader(streams)) {
    fail(*headerError);
    return false;
  }
  status_ = Status::writing;
  return true;
}

bool FfmpegMultiTrackAudioWriter::append(int index, std::int64_t timeNs, int sampleRate, int channels,
                                         std::span<const float> interleaved) {
  Impl& d = *impl_;
  if (status_ != Status::writing || index < 0 || index >= int(d.tracks.size())) return false;
  Impl::Track& track = d.tracks[size_t(index)];
  track.converted.clear();
  if (auto error = track.converter->convert(sampleRate, channels, interleaved, track.converted)) {
    fail(*error);
    return false;
  }
  const int outChannels = d.settings.channels;
  const std::int64_t startFrame = timeNs * d.settings.sampleRate / kNsPerSecond;
  const auto tolerance = std::int64_t(kGapToleranceSeconds * d.settings.sampleRate);
  std::span<const float> samples(track.converted);
  // At 48 kHz the tolerance is 960 frames: a buffer at 49000 with nextFrame at 48000 gets 1000
  // frames of silence before it. Within the tolerance a buffer simply follows the last one;
  // startFrame comes from the absolute time, so small offsets that add up are corrected once they
  // pass the limit.
  if (startFrame > track.nextFrame + tolerance) {
    d.silence.assign(size_t(startFrame - track.nextFrame) * size_t(outChannels), 0.0f);
    if (auto error = d.encode(index, d.silence)) {
      fail(*error);
      return false;
    }
  } else if (startFrame + tolerance < track.nextFrame) {
    // The cap keeps subspan() in range. With nextFrame at 48000, a 1024-frame buffer at 47000
    // loses 1000 frames and keeps 24; one at 46000 overlaps by 2000, capped to 1024, and is
    // dropped whole.
    const auto overlap = std::min<std::int64_t>(track.nextFrame - startFrame, std::int64_t(samples.size()) / outChannels);
    samples = samples.subspan(size_t(overlap) * size_t(outChannels));
  }
  if (samples.empty()) return true;
  if (auto error = d.encode(index, samples)) {
    fail(*error);
    return false;
  }
  return true;
}

bool FfmpegMultiTrackAudioWriter::finish() {
  Impl& d = *impl_;
  if (status_ != Status::writing) return false;
  // The order matters for each track: the converter's remaining samples must reach the encoder
  // before the encoder is flushed, and the muxer finishes only after every track has handed over
  // its last packets.
  for (int i = 0; i < int(d.tracks.size()); ++i) {
    Impl::Track& track = d.tracks[size_t(i)];
    track.converted.clear();
    std::optional<QString> error = track.converter->flush(track.converted);
    if (!error && !track.converted.empty()) error = d.encode(i, track.converted);
    // A track without audio would be left out of the file and the next
    // track would take its place: give it one frame of silence.
    if (!error && track.nextFrame == 0) {
      d.silence.assign(1024 * size_t(d.settings.channels), 0.0f);
      error = d.encode(i, d.silence);
    }
    if (!error) error = d.flushEncoder(i);
    if (error) {
      fail(*error);
      return false;
    }
  }
  if (auto error = d.muxer->finish()) {
    fail(*error);
    return false;
  }
  d.muxer.reset();  // closes the file
  status_ = Status::completed;
  return true;
}

double FfmpegMultiTrackAudioWriter::trackDuration(int track) const {
  if (track < 0 || track >= int(impl_->tracks.size())) return 0.0;
  // Counts the frames given to the encoder, inserted silence included: 96000 frames at 48 kHz are
  // 2.0 seconds.
  return double(impl_->tracks[size_t(track)].nextFrame) / impl_->settings.sampleRate;
}

}  // namespace media

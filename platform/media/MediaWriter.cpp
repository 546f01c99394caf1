/*
 * Encodes pictures and sound once and hands the resulting packets to the outputs. start() opens
 * the encoders, gives each stream a queue and writes the headers; each append then encodes, queues
 * the new packets and pumps the queues, which merges them by decode time into the muxers. A
 * queue's index is also the stream index its packets carry into the muxers. An output's error is
 * kept beside its muxer and takes it out of the merge, while an encoder error fails the whole
 * writer. finish() flushes the encoders, drains the queues and closes the muxers, in that order.
 */
#include "platform/media/MediaModuleApi.h"

#include "platform/media/AacEncoder.h"
#include "platform/media/H264Encoder.h"
#include "platform/media/Mp4Muxer.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace media {
namespace {

class FfmpegMediaWriter final : public MediaWriter {
 public:
  explicit FfmpegMediaWriter(Config config);
  ~FfmpegMediaWriter() override;

  std::optional<int> addFileOutput(const QString& path, bool optimizeForNetworkUse, QString* error) override;
  std::optional<int> addSegmentOutput(double segmentIntervalSeconds, SegmentHandler handler, QString* error) override;
  bool start() override;
  std::optional<QString> outputError(int output) const override;
  bool appendVideo(const BgraImage& image, std::int64_t timeUs) override;
  bool appendVideo(const Yuv420Image& image, std::int64_t timeUs) override;
  bool appendAudio(std::int64_t startFrame, std::span<const float> interleaved) override;
  bool finish(std::optional<std::int64_t> endTimeUs) override;

 private:
  struct Impl;
  template <typename Image>
  bool encodeVideo(const Image& image, std::int64_t timeUs);

  std::unique_ptr<Impl> impl_;
};

}  // namespace

struct FfmpegMediaWriter::Impl {
  struct Output {
    std::unique_ptr<Mp4Muxer> muxer;
    // Once set, distribute() and finish() skip this output; the entry stays in the list, so the
    // ids of the others do not shift.
    std::optional<QString> error;
  };
  // Encoded packets wait here until every stream has one, then leave in
  // decode order: fragments cut at a key frame must hold all earlier audio.
  struct StreamQueue {
    bool isVideo = false;
    AVRational timeBase{1, 1};
    std::deque<AVPacket*> packets;
  };
  // A stream that stops delivering (a sound source that went quiet for
  // good) holds the others back no longer than this much of their media;
  // its late packets then follow in later fragments.
  static constexpr double kMaxWaitSeconds = 3.0;

  Config config;
  std::unique_ptr<H264Encoder> video;
  std::unique_ptr<AacEncoder> audio;
  std::vector<Output> outputs;
  std::vector<StreamQueue> queues;  // video first, then audio
  std::optional<std::int64_t> audioEnd;  // in the audio time base

  // Packets are still queued here when the writer is destroyed without finish() or after an
  // encoder failed.
  ~Impl() {
    for (StreamQueue& q : queues) {
      for (AVPacket* p : q.packets) av_packet_free(&p);
    }
  }

  int liveOutputs() const {
    int n = 0;
    for (const Output& o : outputs) n += o.error ? 0 : 1;
    return n;
  }

  // Moves the reference out of the encoder's packet into one of our own: the callback's packet is
  // left blank, and the queue owns the data until pump() frees it.
  void enqueue(int stream, AVPacket* packet) {
    AVPacket* owned = av_packet_alloc();
    av_packet_move_ref(owned, packet);
    queues[size_t(stream)].packets.push_back(owned);
  }

  // The span from the oldest to the newest decode time, not time on the clock: with a time base of
  // 1/48000, dts 0 at the front and 144000 at the back give 3.0 seconds, which reaches the limit.
  // A lone packet spans nothing.
  static double waitingSeconds(const StreamQueue& q) {
    if (q.packets.size() < 2) return 0.0;
    return double(q.packets.back()->dts - q.packets.front()->dts) * av_q2d(q.timeBase);
  }

  // Writes packets in decode order while every stream has one waiting (all
  // of them when draining, and those of the streams that have waited too
  // long for a silent one).
  void pump(bool draining) {
    for (;;) {
      bool complete = true;
      double longestWait = 0.0;
      for (const StreamQueue& q : queues) {
        if (q.packets.empty()) complete = false;
        longestWait = std::max(longestWait, waitingSeconds(q));
      }
      // Checked anew for each packet, so past the limit only as many leave as bring the longest
      // span back under it; the rest go on waiting.
      if (!complete && !draining && longestWait < kMaxWaitSeconds) return;
      int next = -1;
      for (int i = 0; i < int(queues.size()); ++i) {
        const StreamQueue& q = queues[size_t(i)];
        if (q.packets.empty()) continue;
        // Compared across time bases: dts 1024 at 1/48000 (about 21 ms) leaves before dts 40 at
        // 1/1000 (40 ms). On a tie the strict comparison keeps the lower index, so video goes
        // first.
        if (next < 0 || av_compare_ts(q.packets.front()->dts, q.timeBase, queues[size_t(next)].packets.front()->dts,
                                      queues[size_t(next)].timeBase) < 0) {
          next = i;
        }
      }
      if (next < 0) return;
      AVPacket* packet = queues[size_t(next)].packets.front();
      queues[size_t(next)].packets.pop_front();
      distribute(next, packet);
      av_packet_free(&packet);
    }
  }

  void distribute(int stream, const AVPacket* packet) {
    // Audio is kept or dropped by whole packets, judged by their start. With an end at 1 s and a
    // time base of 1/48000, audioEnd is 48000: a packet of 1024 samples at 47104 stays although it
    // reaches 48128, and the next one at 48128 is dropped.
    if (!queues[size_t(stream)].isVideo && audioEnd && packet->pts >= *audioEnd) return;
    for (Output& output : outputs) {
      if (output.error) continue;
      if (auto error = output.muxer->write(packet, stream)) output.error = *error;
    }
  }
};

FfmpegMediaWriter::FfmpegMediaWriter(Config config) : impl_(std::make_unique<Impl>()) {
  impl_->config = std::move(config);
}

FfmpegMediaWriter::~FfmpegMediaWriter() = default;

std::unique_ptr<MediaWriter> createFfmpegMediaWriter(MediaWriter::Config config) {
  return std::make_unique<FfmpegMediaWriter>(std::move(config));
}

std::optional<int> FfmpegMediaWriter::addFileOutput(const QString& path, bool optimizeForNetworkUse, QString* error) {
  std::unique_ptr<Mp4Muxer> muxer = Mp4Muxer::openFile(path, optimizeForNetworkUse, error);
  if (!muxer) return std::nullopt;
  // The id is the position in this list, which never shrinks; a muxer that could not be opened
  // takes no id.
  impl_->outputs.push_back({std::move(muxer), std::nullopt});
  return int(impl_->outputs.size()) - 1;
}

std::optional<int> FfmpegMediaWriter::addSegmentOutput(double segmentIntervalSeconds, SegmentHandler handler,
                                                       QString* error) {
  std::unique_ptr<Mp4Muxer> muxer = Mp4Muxer::openSegments(segmentIntervalSeconds, std::move(handler), error);
  if (!muxer) return std::nullopt;
  impl_->outputs.push_back({std::move(muxer), std::nullopt});
  return int(impl_->outputs.size()) - 1;
}

std::optional<QString> FfmpegMediaWriter::outputError(int output) const {
  if (output < 0 || output >= int(impl_->outputs.size())) return QStringLiteral("no such output");
  return impl_->outputs[size_t(output)].error;
}

bool FfmpegMediaWriter::start() {
  // A repeated call opens nothing again; it tells whether the writer is still writing, so it is
  // false after a failure or a finish().
  if (status_ != Status::unknown) return status_ == Status::writing;
  Impl& d = *impl_;
  std::vector<Mp4Muxer::Stream> streams;
  if (d.config.video) {
    d.video = std::make_unique<H264Encoder>(*d.config.video);
    if (auto error = d.video->open()) {
      fail(*error);
      return false;
    }
    streams.push_back({d.video->context(), true});
    // Pushed in step with `streams`, video first: the append methods and the muxers rely on the
    // same numbering.
    d.queues.push_back({true, d.video->context()->time_base, {}});
  }
  if (d.config.audio) {
    d.audio = std::make_unique<AacEncoder>(*d.config.audio);
    if (auto error = d.audio->open()) {
      fail(*error);
      return false;
    }
    streams.push_back({d.audio->context(), false});
    d.queues.push_back({false, d.audio->context()->time_base, {}});
  }
  if (streams.empty()) {
    fail(QStringLiteral("no video or audio settings"));
    return false;
  }
  for (Impl::Output& output : d.outputs) {
    if (auto error = output.muxer->writeHeader(streams)) output.error = *error;
  }
  if (d.liveOutputs() == 0) {
    // With outputs present, none live means that each one holds an error, so the first can be read
    // without a check.
    fail(d.outputs.empty() ? QStringLiteral("no output") : *d.outputs.front().error);
    return false;
  }
  status_ = Status::writing;
  return true;
}

bool FfmpegMediaWriter::appendVideo(const BgraImage& image, std::int64_t timeUs) {
  // An empty image is refused without touching the status, so the writer goes on and the next
  // picture can still be appended.
  if (!image.data) return false;
  return encodeVideo(image, timeUs);
}

bool FfmpegMediaWriter::appendVideo(const Yuv420Image& image, std::int64_t timeUs) {
  if (!image.planes[0] || !image.planes[1] || !image.planes[2]) return false;
  return encodeVideo(image, timeUs);
}

template <typename Image>
bool FfmpegMediaWriter::encodeVideo(const Image& image, std::int64_t timeUs) {
  Impl& d = *impl_;
  if (status_ != Status::writing || !d.video) return false;
  if (auto error = d.video->encode(image, timeUs, [&d](AVPacket* p) { d.enqueue(0, p); })) {
    fail(*error);
    return false;
  }
  d.pump(false);
  if (d.liveOutputs() == 0) fail(*d.outputs.front().error);
  return status_ == Status::writing;
}

bool FfmpegMediaWriter::appendAudio(std::int64_t startFrame, std::span<const float> interleaved) {
  Impl& d = *impl_;
  if (status_ != Status::writing || !d.audio) return false;
  // Must match the order of the queues made in start(): audio comes second after video, or first
  // when it is alone.
  const int stream = d.video ? 1 : 0;
  if (auto error = d.audio->encode(startFrame, interleaved, [&d, stream](AVPacket* p) { d.enqueue(stream, p); })) {
    fail(*error);
    return false;
  }
  d.pump(false);
  if (d.liveOutputs() == 0) fail(*d.outputs.front().error);
  return status_ == Status::writing;
}

bool FfmpegMediaWriter::finish(std::optional<std::int64_t> endTimeUs) {
  Impl& d = *impl_;
  if (status_ != Status::writing) return false;
  if (endTimeUs && d.audio) {
    // Set before the flush and the last pump, which apply it. Audio that earlier appends already
    // passed to the muxers is not cut.
    d.audioEnd = av_rescale_q(*endTimeUs, AVRational{1, 1000000}, d.audio->context()->time_base);
  }
  std::optional<QString> error;
  if (d.video) error = d.video->flush([&d](AVPacket* p) { d.enqueue(0, p); });
  if (!error && d.audio) {
    const int stream = d.video ? 1 : 0;
    error = d.audio->flush([&d, stream](AVPacket* p) { d.enqueue(stream, p); });
  }
  // Runs even when a flush failed: what is queued still reaches the outputs and their muxers are
  // finished, though the writer then ends as failed.
  d.pump(true);
  for (Impl::Output& output : d.outputs) {
    if (output.error) continue;
    if (auto e = output.muxer->finish()) output.error = *e;
  }
  if (error) {
    fail(*error);
  } else if (d.liveOutputs() == 0) {
    fail(*d.outputs.front().error);
  } else {
    status_ = Status::completed;
  }
  return status_ == Status::completed;
}

}  // namespace media

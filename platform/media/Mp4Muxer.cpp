#include "platform/media/Mp4Muxer.h"

#include "platform/media/FfmpegError.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>

namespace media {
namespace {
constexpr int kAvioBufferSize = 64 * 1024;
}

Mp4Muxer::~Mp4Muxer() {
  if (context_) {
    if (segmented_) {
      if (context_->pb) av_freep(&context_->pb->buffer);
      avio_context_free(&context_->pb);
    } else if (context_->pb) {
      avio_closep(&context_->pb);
    }
    avformat_free_context(context_);
  }
  av_packet_free(&packet_);
}

std::unique_ptr<Mp4Muxer> Mp4Muxer::openFile(const QString& path, bool optimizeForNetworkUse, QString* error,
                                             double fragmentSeconds) {
  std::unique_ptr<Mp4Muxer> muxer(new Mp4Muxer);
  const QByteArray file = path.toUtf8();
  if (const int rc = avformat_alloc_output_context2(&muxer->context_, nullptr, "mp4", file.constData()); rc < 0) {
    *error = ffmpegError("avformat_alloc_output_context2", rc);
    return nullptr;
  }
  if (const int rc = avio_open(&muxer->context_->pb, file.constData(), AVIO_FLAG_WRITE); rc < 0) {
    *error = ffmpegError("avio_open", rc);
    return nullptr;
  }
  muxer->path_ = path;
  muxer->optimizeForNetworkUse_ = optimizeForNetworkUse;
  muxer->fileFragmentSeconds_ = fragmentSeconds;
  muxer->packet_ = av_packet_alloc();
  return muxer;
}

std::unique_ptr<Mp4Muxer> Mp4Muxer::openSegments(double segmentIntervalSeconds, SegmentHandler handler,
                                                 QString* error) {
  std::unique_ptr<Mp4Muxer> muxer(new Mp4Muxer);
  if (const int rc = avformat_alloc_output_context2(&muxer->context_, nullptr, "mp4", nullptr); rc < 0) {
    *error = ffmpegError("avformat_alloc_output_context2", rc);
    return nullptr;
  }
  auto* buffer = static_cast<unsigned char*>(av_malloc(kAvioBufferSize));
  // Write-only, no seek: the muxer must never go back into delivered bytes.
  muxer->context_->pb =
      avio_alloc_context(buffer, kAvioBufferSize, 1, muxer.get(), nullptr, &Mp4Muxer::writeSegmentBytes, nullptr);
  if (!muxer->context_->pb) {
    av_free(buffer);
    *error = QStringLiteral("avio_alloc_context: out of memory");
    return nullptr;
  }
  muxer->context_->flags |= AVFMT_FLAG_CUSTOM_IO;
  muxer->segmented_ = true;
  muxer->segmentInterval_ = segmentIntervalSeconds;
  muxer->handler_ = std::move(handler);
  muxer->packet_ = av_packet_alloc();
  return muxer;
}

int Mp4Muxer::writeSegmentBytes(void* opaque, std::uint8_t* data, int size) {
  static_cast<Mp4Muxer*>(opaque)->pending_.append(reinterpret_cast<const char*>(data), size);
  return size;
}

std::optional<QString> Mp4Muxer::writeHeader(const std::vector<Stream>& streams) {
  streams_ = streams;
  hasVideo_ = std::any_of(streams_.begin(), streams_.end(), [](const Stream& s) { return s.isVideo; });
  for (const Stream& s : streams_) {
    AVStream* stream = avformat_new_stream(context_, nullptr);
    if (!stream) return QStringLiteral("avformat_new_stream: out of memory");
    if (const int rc = avcodec_parameters_from_context(stream->codecpar, s.encoder); rc < 0) {
      return ffmpegError("avcodec_parameters_from_context", rc);
    }
    stream->time_base = s.encoder->time_base;
    encoderTimeBases_.push_back(s.encoder->time_base);
  }
  AVDictionary* options = nullptr;
  if (segmented_) {
    av_dict_set(&options, "movflags", "frag_custom+delay_moov+default_base_moof+skip_trailer", 0);
  } else if (fileFragmentSeconds_ > 0) {
    // delay_moov: the movie header, written with the first fragment, holds
    // the encoders' priming (an empty one would put the sound late).
    av_dict_set(&options, "movflags", "delay_moov+default_base_moof", 0);
    av_dict_set_int(&options, "frag_duration", std::int64_t(fileFragmentSeconds_ * 1e6), 0);
    // Each fragment leaves for the file as it is cut, not when a buffer fills.
    av_dict_set(&options, "flush_packets", "1", 0);
  } else if (optimizeForNetworkUse_) {
    av_dict_set(&options, "movflags", "+faststart", 0);
  }
  const int rc = avformat_write_header(context_, &options);
  av_dict_free(&options);
  if (rc < 0) return ffmpegError("avformat_write_header", rc);
  headerWritten_ = true;
  streamHasPacket_.assign(streams_.size(), false);
  spans_.assign(streams_.size(), TrackSpan{});
  return std::nullopt;
}

std::optional<QString> Mp4Muxer::write(const AVPacket* source, int streamIndex) {
  if (!headerWritten_ || finished_) return QStringLiteral("output is not writing");
  AVStream* stream = context_->streams[streamIndex];
  if (const int rc = av_packet_ref(packet_, source); rc < 0) return ffmpegError("av_packet_ref", rc);
  packet_->stream_index = streamIndex;
  av_packet_rescale_ts(packet_, encoderTimeBases_[size_t(streamIndex)], stream->time_base);
  if (segmented_) {
    // Without video every audio packet starts a segment cleanly.
    const bool cutPoint = streams_[size_t(streamIndex)].isVideo ? (packet_->flags & AV_PKT_FLAG_KEY) != 0
                                                                 : (!hasVideo_ && streamIndex == 0);
    if (cutPoint) {
      const double at = double(packet_->pts) * av_q2d(stream->time_base);
      if (!segmentStartSeconds_) {
        segmentStartSeconds_ = at;
      } else if (at - *segmentStartSeconds_ >= segmentInterval_ - 1e-6) {
        // A stream that never had a packet by now (a silent source) must not
        // hold the upload back: the header goes out without its samples.
        std::optional<QString> error;
        if (!initializationDelivered_) error = flushSegment(MediaSegment::Type::initialization);
        if (!error) error = flushSegment(MediaSegment::Type::separable);
        if (error) {
          av_packet_unref(packet_);
          return error;
        }
        segmentStartSeconds_ = at;
      } else if (initializationDelivered_ && streams_[size_t(streamIndex)].isVideo) {
        // Each key frame inside a segment ends a fragment of it: the muxer
        // holds a fragment's media until it is flushed, so it holds the media
        // since the last key frame instead of the whole segment's beside the
        // segment's own copy.
        if (auto error = flushFragment()) {
          av_packet_unref(packet_);
          return error;
        }
      }
    }
    noteInSegment(packet_, streamIndex);
  }
  // av_write_frame keeps the caller's order: the segments must cut exactly
  // where asked, so no interleaving queue may carry packets across a flush.
  const int rc = segmented_ ? av_write_frame(context_, packet_) : av_interleaved_write_frame(context_, packet_);
  av_packet_unref(packet_);
  if (rc < 0) return ffmpegError("av_write_frame", rc);
  if (segmented_ && !initializationDelivered_) {
    streamHasPacket_[size_t(streamIndex)] = true;
    if (std::all_of(streamHasPacket_.begin(), streamHasPacket_.end(), [](bool b) { return b; })) {
      return flushSegment(MediaSegment::Type::initialization);
    }
  }
  return std::nullopt;
}

void Mp4Muxer::noteInSegment(const AVPacket* packet, int streamIndex) {
  fragmentBytes_ += packet->size;
  ++fragmentSamples_;
  TrackSpan& span = spans_[size_t(streamIndex)];
  const std::int64_t end = packet->pts + std::max<std::int64_t>(packet->duration, 0);
  if (!span.firstPts) {
    span.firstPts = packet->pts;
    span.minPts = packet->pts;
    span.maxEnd = end;
  } else {
    span.minPts = std::min(span.minPts, packet->pts);
    span.maxEnd = std::max(span.maxEnd, end);
  }
}

void Mp4Muxer::reserveForFlush() {
  // A flush writes the whole fragment in AVIO-sized pieces: grown piece by
  // piece, the segment's buffer would be copied into larger ones and hold up
  // to twice its bytes at once. So it is made once for the segment (a
  // quarter more than the last one: the pages of a large block that are
  // never written are never made resident), and only grows when a fragment
  // needs more. A fragment's header takes at most 16 bytes a sample and a
  // few boxes.
  constexpr std::int64_t kHeaderBytes = 4096;
  const std::int64_t needed =
      pending_.size() + fragmentBytes_ + 16 * fragmentSamples_ + kHeaderBytes + kAvioBufferSize;
  if (pending_.capacity() < needed) {
    pending_.reserve(qsizetype(std::max(needed + needed / 4, pending_.isEmpty() ? lastSegmentBytes_ * 5 / 4 : 0)));
  }
  fragmentBytes_ = 0;
  fragmentSamples_ = 0;
}

std::optional<QString> Mp4Muxer::flushFragment() {
  reserveForFlush();
  if (const int rc = av_write_frame(context_, nullptr); rc < 0) return ffmpegError("av_write_frame (flush)", rc);
  avio_flush(context_->pb);
  return std::nullopt;
}

std::optional<QString> Mp4Muxer::flushSegment(MediaSegment::Type type) {
  if (auto error = flushFragment()) return error;
  MediaSegment segment;
  segment.type = type;
  segment.data = std::exchange(pending_, QByteArray());
  if (type == MediaSegment::Type::initialization) {
    initializationDelivered_ = true;
  } else {
    segment.report = takeReport();
    lastSegmentBytes_ = segment.data.size();
  }
  if (segment.data.isEmpty()) return std::nullopt;
  handler_(std::move(segment));
  return std::nullopt;
}

std::vector<MediaSegment::TrackReport> Mp4Muxer::takeReport() {
  std::vector<MediaSegment::TrackReport> report;
  for (size_t i = 0; i < streams_.size(); ++i) {
    TrackSpan& span = spans_[i];
    if (!span.firstPts) continue;
    const double tb = av_q2d(context_->streams[i]->time_base);
    MediaSegment::TrackReport track;
    track.mediaType = streams_[i].isVideo ? MediaSegment::MediaType::video : MediaSegment::MediaType::audio;
    track.earliestPresentationTime = double(span.minPts) * tb;
    track.duration = double(span.maxEnd - span.minPts) * tb;
    if (streams_[i].isVideo) track.firstSamplePresentationTime = double(*span.firstPts) * tb;
    report.push_back(track);
    span = TrackSpan{};
  }
  return report;
}

std::optional<QString> Mp4Muxer::finish() {
  if (!headerWritten_ || finished_) return std::nullopt;
  finished_ = true;
  if (segmented_ && !initializationDelivered_) {
    // Fewer streams than expected ever had a packet: still hand over what exists.
    if (auto error = flushSegment(MediaSegment::Type::initialization)) return error;
  }
  // With skip_trailer the trailer is the flush of the last fragment.
  if (segmented_) reserveForFlush();
  if (const int rc = av_write_trailer(context_); rc < 0) return ffmpegError("av_write_trailer", rc);
  if (segmented_) {
    avio_flush(context_->pb);
    if (!pending_.isEmpty()) {
      MediaSegment last;
      last.type = MediaSegment::Type::separable;
      last.data = std::exchange(pending_, QByteArray());
      last.report = takeReport();
      handler_(std::move(last));
    }
  }
  return std::nullopt;
}

}  // namespace media

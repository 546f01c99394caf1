#pragma once

#include "platform/media/MediaSegment.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace media {

// One MP4 output of encoded packets: a plain file, or a fragmented stream
// handed over segment by segment through a write-only custom AVIO. Packets
// are given in decode order across the streams; each is referenced (never
// copied) and rescaled to the output's own time base.
//
// Segments: the first flush, once every stream has a packet (or at the
// first cut, without the streams that have none yet), yields the
// initialization segment; a media segment is flushed before the first video
// key frame (audio packet of the first stream, when there is no video) at or
// after the segment interval; finish() yields the last. Inside a media
// segment each video key frame starts a new fragment (moof + mdat).
// Thread: one thread at a time; the segment handler runs inside write() and
// finish().
class Mp4Muxer {
 public:
  using SegmentHandler = std::function<void(MediaSegment segment)>;

  struct Stream {
    const AVCodecContext* encoder = nullptr;
    bool isVideo = false;
  };

  ~Mp4Muxer();
  Mp4Muxer(const Mp4Muxer&) = delete;
  Mp4Muxer& operator=(const Mp4Muxer&) = delete;

  // Opens the file for writing (created or truncated); the header comes later.
  // `fragmentSeconds` > 0: the file is fragmented instead, each fragment
  // about that long and written out once cut, so a file its writer never
  // finished still holds every whole fragment (the movie header comes with
  // the first one).
  static std::unique_ptr<Mp4Muxer> openFile(const QString& path, bool optimizeForNetworkUse, QString* error,
                                            double fragmentSeconds = 0.0);
  static std::unique_ptr<Mp4Muxer> openSegments(double segmentIntervalSeconds, SegmentHandler handler,
                                                QString* error);

  std::optional<QString> writeHeader(const std::vector<Stream>& streams);
  std::optional<QString> write(const AVPacket* packet, int streamIndex);
  std::optional<QString> finish();

 private:
  Mp4Muxer() = default;
  static int writeSegmentBytes(void* opaque, std::uint8_t* data, int size);
  std::optional<QString> flushSegment(MediaSegment::Type type);
  void noteInSegment(const AVPacket* packet, int streamIndex);
  void reserveForFlush();
  std::optional<QString> flushFragment();
  std::vector<MediaSegment::TrackReport> takeReport();

  struct TrackSpan {
    std::optional<std::int64_t> firstPts;
    std::int64_t minPts = 0;
    std::int64_t maxEnd = 0;
  };

  AVFormatContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<Stream> streams_;
  std::vector<AVRational> encoderTimeBases_;
  QString path_;
  bool optimizeForNetworkUse_ = false;
  double fileFragmentSeconds_ = 0.0;
  bool headerWritten_ = false;
  bool finished_ = false;
  // Segment mode.
  bool segmented_ = false;
  bool hasVideo_ = false;
  double segmentInterval_ = 0.0;
  SegmentHandler handler_;
  QByteArray pending_;
  // The media the muxer holds for the fragment not yet flushed.
  std::int64_t fragmentBytes_ = 0;
  std::int64_t fragmentSamples_ = 0;
  std::int64_t lastSegmentBytes_ = 0;
  bool initializationDelivered_ = false;
  std::vector<bool> streamHasPacket_;
  std::vector<TrackSpan> spans_;
  std::optional<double> segmentStartSeconds_;
};

}  // namespace media

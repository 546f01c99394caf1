#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

namespace media {

// One piece of a fragmented-MP4 stream: the initialization segment (ftyp +
// moov, once, first), then self-contained media segments (one or more moof +
// mdat pairs) that each begin with a video key frame.
struct MediaSegment {
  enum class Type { initialization = 1, separable = 2 };
  enum class MediaType { video, audio };

  // What one track contributed to a media segment, in seconds of the output.
  struct TrackReport {
    MediaType mediaType = MediaType::video;
    double earliestPresentationTime = 0.0;
    double duration = 0.0;
    std::optional<double> firstSamplePresentationTime;  // video only
  };

  Type type = Type::separable;
  QByteArray data;
  std::vector<TrackReport> report;  // empty for the initialization segment
};

}  // namespace media

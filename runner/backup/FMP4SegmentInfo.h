#pragma once

#include <QString>
#include <QtGlobal>

namespace runner {

// One saved segment of a backup: index -1 and type "init" for the
// initialization segment, the chunk writer's index and "media" otherwise.
struct FMP4SegmentInfo {
  qint64 index = 0;
  QString type;
  qint64 size = 0;

  bool isInit() const { return type == QLatin1String("init"); }
  bool isMedia() const { return type == QLatin1String("media"); }
  bool operator==(const FMP4SegmentInfo&) const = default;

  // The file a media segment lives in: segment_0007.mp4, segment_12345.mp4.
  static QString mediaFileName(qint64 index);
};

}  // namespace runner

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace segmenttest {

// Fragmented-MP4 segments as the media layer cuts them (an init segment, then
// self-contained moof+mdat segments), made by the ffmpeg tool once per test run.
struct FMP4Source {
  QString playlist;  // what ffmpeg itself reads the segments through
  QByteArray init;
  QList<QByteArray> media;
};

// 6 s of 320x240 video at 24 fps with AAC sound, 1 s segments.
const FMP4Source& videoSource();
// 6 s of AAC sound alone, 1 s segments.
const FMP4Source& audioSource();
// 4 s of video with 0.25 s segments, for the crash trials; its folder holds
// init.mp4 and seg_<n>.m4s.
const FMP4Source& shortVideoSource();
QString shortVideoFolder();

struct MediaCounts {
  qint64 videoFrames = 0;
  qint64 audioSamples = 0;
  // ffmpeg decodes every stream to its end without an error line.
  bool decodesCleanly = false;
};
// Decoded video frames and audio samples, counted by ffprobe.
MediaCounts countMedia(const QString& path);

}  // namespace segmenttest

#pragma once

#include <QString>

namespace media {

// H.264 (High profile, automatic level, CABAC) from BGRA frames.
struct VideoEncoderSettings {
  int width = 1920;
  int height = 1080;
  int averageBitRate = 2'000'000;
  int expectedSourceFrameRate = 24;
  int maxKeyFrameInterval = 48;  // frames
  double maxKeyFrameIntervalDuration = 2.0;  // seconds; 0: no bound
  bool allowFrameReordering = false;  // B-frames
  QString preset = QStringLiteral("veryfast");
};

}  // namespace media

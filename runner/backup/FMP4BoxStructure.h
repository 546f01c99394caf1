#pragma once

#include <QByteArray>

namespace runner {

// The box structure of a fragmented-MP4 segment, checked before a rebuild
// joins it: a file of random bytes, or one cut short, must not pass for a
// recording. Only the box headers are read; pure functions, any thread.
class FMP4BoxStructure {
 public:
  // The top-level boxes fill the data exactly (every size within it) and
  // one of them is a moov.
  static bool isInitializationSegment(const QByteArray& data);
  // The top-level boxes fill the data exactly, the boxes of each moof fill
  // it, and every moof is followed by an mdat; there is at least one pair.
  static bool isMediaSegment(const QByteArray& data);
};

}  // namespace runner

#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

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
  // A whole MP4 file on disk: its top-level boxes fill it exactly and one is
  // a moov. A file its writer never finished (a crash, a kill) has no moov
  // and plays as nothing. Reads the box headers only.
  static bool isWholeMovieFile(const QString& path);
  // How much of a fragmented MP4 file on disk holds whole fragments: from
  // its start to the end of the last mdat that follows its moof, after the
  // movie header; what follows (a fragment cut off by a kill) does not
  // count. None when no whole fragment follows a movie header.
  static std::optional<qint64> wholeFragmentsLength(const QString& path);

  // The time a fragmented recording covers, summed from its fragments'
  // decode times and sample durations at each track's time scale (from the
  // initialization segment): the span from the earliest start to the latest
  // end of any track. Feed the initialization segment, then every media
  // segment in order; what cannot be read adds nothing.
  class Timeline {
   public:
    void addInitializationSegment(const QByteArray& data);
    void addMediaSegment(const QByteArray& data);
    // Seconds; none before a fragment of a known track was read.
    std::optional<double> seconds() const;

   private:
    struct Track {
      quint32 timescale = 0;
      quint32 defaultDuration = 0;
      std::optional<double> start;
      double end = 0;
    };
    QHash<quint32, Track> tracks_;
  };
};

}  // namespace runner

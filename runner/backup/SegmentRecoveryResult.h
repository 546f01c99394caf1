#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace runner {

// The outcome of rebuilding one backup. A rebuild that could not write every
// byte it read has no path. A rebuild that left out media segments (a listed
// file unreadable or not a media segment, an index missing from the record,
// an entry beyond what the recording can hold) has a path, a playable file,
// and partial set: its backup must be kept, since it is not the whole
// recording. A backup without one readable media segment holds no frame: it
// rebuilds to nothing, never to an initialization segment alone.
struct SegmentRecoveryResult {
  // At most this many missing indexes are listed; the count has them all.
  static constexpr qsizetype kListedMissing = 32;

  std::optional<QString> path;
  bool partial = false;
  qint64 missingSegmentCount = 0;
  // The first missing media indexes, ascending, for the log.
  QList<qint64> missingSegments;
  // The recording time left out, at the writer's segment length.
  double missingSeconds = 0;
  qint64 bytesWritten = 0;
  // Media segments joined, and the recording time they hold (from their
  // fragments' timing; at the writer's segment length when unreadable).
  qint64 joinedSegments = 0;
  double durationSeconds = 0;

  bool recovered() const { return path.has_value(); }
  bool complete() const { return path.has_value() && !partial; }
};

}  // namespace runner

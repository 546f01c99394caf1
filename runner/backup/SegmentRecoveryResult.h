#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace runner {

// The outcome of rebuilding one backup. A rebuild that could not write every
// byte it read has no path. A rebuild that left out media segments (a listed
// file unreadable, or an index missing from the record) has a path, a playable
// file, and partial set: its backup must be kept, since it is not the whole
// recording.
struct SegmentRecoveryResult {
  std::optional<QString> path;
  bool partial = false;
  // Media indexes left out, ascending.
  QList<qint64> missingSegments;
  qint64 bytesWritten = 0;

  bool recovered() const { return path.has_value(); }
  bool complete() const { return path.has_value() && !partial; }
};

}  // namespace runner

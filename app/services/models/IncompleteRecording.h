#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace app {

// One segment backup still on the runner's disk, as the runner lists it.
struct IncompleteRecording {
  QString id;  // the backup's id
  QString teamId;
  QString folderId;
  QString fileName;
  qint64 segmentCount = 0;
  double estimatedDuration = 0.0;  // seconds
  QDateTime lastModified;          // local time, whole milliseconds

  // Every key but "recordingType" (text when present, not kept) is required
  // with its type; otherwise raises std::invalid_argument naming the key.
  static IncompleteRecording fromMap(const QVariant& element);

  // "45s", "1m 15s", "60m 0s": whole seconds of the estimate.
  QString formattedDuration() const;
};

}  // namespace app

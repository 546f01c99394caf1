#pragma once

#include "runner/backup/FMP4SegmentInfo.h"
#include "runner/backup/SegmentBackupRecordingType.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace runner {

// The record of one segment backup, kept as the folder's metadata.json.
// Dates are stored in UTC with whole seconds.
struct SegmentBackupMetadata {
  QString id;
  std::optional<QString> fileId;
  QString teamId;
  QString folderId;
  QString fileName;
  SegmentBackupRecordingType recordingType = SegmentBackupRecordingType::video;
  QString contentType;
  QList<FMP4SegmentInfo> segments;
  QDateTime createdAt;
  QDateTime lastModified;

  // Media entries only; the initialization entry never counts.
  qint64 segmentCount() const;
  bool hasInitEntry() const;

  // Compact JSON; "fileId" is left out while there is none.
  QByteArray toJson() const;
  // None when the record breaks a reading rule (a missing or mistyped key, an
  // unknown recording type, a date in another form); `error` says which.
  static std::optional<SegmentBackupMetadata> fromJson(const QByteArray& json, QString* error = nullptr);
};

}  // namespace runner

/*
 * Maps the recording types to their stored names and back; the match is exact, so "Video" gives
 * none, and renaming a text would make existing records unreadable.
 */
#include "runner/backup/SegmentBackupRecordingType.h"

namespace runner {

QString segmentBackupRecordingTypeName(SegmentBackupRecordingType type) {
  return type == SegmentBackupRecordingType::audioOnly ? QStringLiteral("audioOnly") : QStringLiteral("video");
}

std::optional<SegmentBackupRecordingType> segmentBackupRecordingTypeFromName(const QString& name) {
  if (name == QLatin1String("video")) return SegmentBackupRecordingType::video;
  if (name == QLatin1String("audioOnly")) return SegmentBackupRecordingType::audioOnly;
  return std::nullopt;
}

}  // namespace runner

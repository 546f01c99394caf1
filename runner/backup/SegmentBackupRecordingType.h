#pragma once

#include <QString>

#include <optional>

namespace runner {

// The kind of recording a segment backup holds; decides the rebuilt file's extension.
enum class SegmentBackupRecordingType { video, audioOnly };

// "video" / "audioOnly", as stored in metadata.json.
QString segmentBackupRecordingTypeName(SegmentBackupRecordingType type);
// None for any other text: the record is then unreadable.
std::optional<SegmentBackupRecordingType> segmentBackupRecordingTypeFromName(const QString& name);

}  // namespace runner

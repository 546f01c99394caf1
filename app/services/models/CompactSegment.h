#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace app {

// One timed segment of the detail transcript. Times are whole milliseconds;
// the service sends seconds. (The file record's own segments are
// file_data::CompactSegment.)
struct CompactSegment {
  qint64 id = 0;
  QString text;
  qint64 startTime = 0;
  qint64 endTime = 0;  // never before startTime once read
  std::optional<QString> speakerId;
  bool isEdited = false;

  // Reads "start"/"end" (seconds, lenient), "id", "text", "speaker", "isEdited" (strict).
  static CompactSegment fromJson(const QJsonObject& json);
  // Writes "startTime"/"endTime" in milliseconds and the speaker as "speakerId".
  QJsonObject toJson() const;
  friend bool operator==(const CompactSegment&, const CompactSegment&) = default;
};

}  // namespace app

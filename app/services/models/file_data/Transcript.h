#pragma once

#include "services/models/BaseSegment.h"
#include "services/models/Segment.h"
#include "services/models/file_data/CompactSegment.h"
#include "services/models/file_data/SegmentEditRecord.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace app::file_data {

// The transcript a file record embeds under "textData"."transcript"; times in seconds.
struct Transcript {
  QString text;
  QList<Segment> segments;
  std::optional<QList<CompactSegment>> compactSegments;
  // Any member of the segment family; a list read from JSON holds plain BaseSegments.
  std::optional<QList<std::shared_ptr<const BaseSegment>>> summarySegments;
  std::optional<QString> language;
  std::optional<QString> programVersion;
  std::optional<qint64> fileVersion;
  std::optional<QStringList> history;
  std::optional<QMap<QString, SegmentEditRecord>> editRecords;

  static Transcript fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  // Summary segments compare by what they write, not by pointer.
  friend bool operator==(const Transcript& a, const Transcript& b);
};

}  // namespace app::file_data

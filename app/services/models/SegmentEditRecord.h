#pragma once

#include "services/models/IsoDateTime.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace app {

// One edit of a detail transcript segment. (The file record's own edit
// records are file_data::SegmentEditRecord.)
struct SegmentEditRecord {
  QString id;
  QString segmentId;
  QString text;
  IsoDateTime createdAt;  // local
  std::optional<QString> userId;
  std::optional<QString> userName;

  // An absent or null "createdAt" is the current local time.
  static SegmentEditRecord fromJson(const QJsonObject& json);
  // The record the service sends as null under `key`.
  static SegmentEditRecord placeholder(const QString& key);
  QJsonObject toJson() const;
  friend bool operator==(const SegmentEditRecord&, const SegmentEditRecord&) = default;
};

}  // namespace app

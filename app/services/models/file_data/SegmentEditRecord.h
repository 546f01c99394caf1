#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace app::file_data {

// One edit of a file record's transcript, keyed by edit id in Transcript::editRecords.
struct SegmentEditRecord {
  QString id;
  qint64 timestamp = 0;
  std::optional<QString> editedBy;
  QString action;
  std::optional<QList<QJsonObject>> previousState;  // kept as the service sent it
  std::optional<QString> restoredFromVersion;

  static SegmentEditRecord fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  friend bool operator==(const SegmentEditRecord&, const SegmentEditRecord&) = default;
};

}  // namespace app::file_data

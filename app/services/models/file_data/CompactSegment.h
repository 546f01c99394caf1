#pragma once

#include "services/models/BaseSegment.h"

#include <QStringList>

#include <optional>

namespace app::file_data {

// A compact transcript segment of a file record, with its edit history.
class CompactSegment : public BaseSegment {
 public:
  std::optional<QString> speaker;
  std::optional<QStringList> history;

  static CompactSegment fromJson(const QJsonObject& json);
  QJsonObject toJson() const override;
  friend bool operator==(const CompactSegment&, const CompactSegment&) = default;
};

}  // namespace app::file_data

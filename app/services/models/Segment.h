#pragma once

#include "services/models/BaseSegment.h"

#include <optional>

namespace app {

// A transcript segment with the id of its speaker (a key of TranscriptDataProps::speakers).
class Segment : public BaseSegment {
 public:
  std::optional<QString> speaker;

  static Segment fromJson(const QJsonObject& json);
  QJsonObject toJson() const override;
  friend bool operator==(const Segment&, const Segment&) = default;
};

}  // namespace app

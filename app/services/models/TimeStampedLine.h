#pragma once

#include <QJsonObject>
#include <QString>

namespace app {

// A note at a point of a recording.
struct TimeStampedLine {
  QString text;
  qint64 timestamp = 0;

  static TimeStampedLine fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  friend bool operator==(const TimeStampedLine&, const TimeStampedLine&) = default;
};

}  // namespace app

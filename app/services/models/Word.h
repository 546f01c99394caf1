#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace app {

// One word timing of the detail transcript, in seconds as the service sent
// them (not rounded).
struct Word {
  QString word;
  double start = 0.0;
  double end = 0.0;  // never before start once read
  std::optional<double> confidence;
  std::optional<QString> speaker;

  // "start"/"end" are lenient like a segment's times; the rest is strict.
  static Word fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  friend bool operator==(const Word&, const Word&) = default;
};

}  // namespace app

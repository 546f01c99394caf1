#pragma once

#include <QJsonObject>
#include <QString>

namespace app {

// One speaker of a file's transcript, keyed by speaker id in TranscriptDataProps.
struct Speaker {
  QString name;
  QString picture;
  QString email;
  QString userId;

  static Speaker fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  friend bool operator==(const Speaker&, const Speaker&) = default;
};

}  // namespace app

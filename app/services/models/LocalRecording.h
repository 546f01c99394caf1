#pragma once

#include "services/models/IsoDateTime.h"

#include <QJsonObject>
#include <QString>

namespace app {

// One local backup copy of a recording, as its list in the preferences keeps it.
struct LocalRecording {
  QString id;            // ms since 1970 when the copy began; the copied file's base name
  QString name;          // the recording's title
  QString filePath;      // absolute path of the copy
  IsoDateTime createdAt;  // local time the copy had finished
  double duration = 0.0;  // seconds; 0 when unknown

  // All five keys with their types, "createdAt" in ISO-8601; JsonReadError otherwise.
  static LocalRecording fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  // The stored form: the keys in field order, "duration" always with a
  // fraction part (0.0, 37.0).
  QString toJsonText() const;

  friend bool operator==(const LocalRecording&, const LocalRecording&) = default;
};

}  // namespace app

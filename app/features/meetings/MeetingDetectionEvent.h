#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace app {

// One report of the runner that a meeting was detected.
struct MeetingDetectionEvent {
  QString appName;
  bool isMicrophoneActive = false;
  std::optional<QString> reason;  // as the runner sent it
  QDateTime detectedAt;           // local; when the app built the record

  // "appName" absent or null gives "Unknown", "isMicrophoneActive" absent or
  // null gives false; a value of another type throws std::invalid_argument.
  static MeetingDetectionEvent fromMap(const QVariantMap& arguments);

  QString toString() const;
};

}  // namespace app

#pragma once

#include <QJsonObject>
#include <QString>

namespace app {

// Recording controls; only read to check the shape of the initial data.
struct RecordingControlSettings {
  bool startRecordingAuto = false;
  bool autoDownload = false;
  QString defaultRecordingFormat;
  qint64 maxRecordingTimeMins = 0;

  static RecordingControlSettings fromJson(const QJsonObject& json);
};

}  // namespace app

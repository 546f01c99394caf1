#pragma once

#include <QJsonObject>
#include <QString>

namespace app {

// Recorder video sources; only read to check the shape of the initial data.
struct VideoSettings {
  bool webCam = false;
  bool screen = false;

  static VideoSettings fromJson(const QJsonObject& json);
};

}  // namespace app

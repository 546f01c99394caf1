#pragma once

#include "services/models/AudioSettings.h"
#include "services/models/OtherSettings.h"
#include "services/models/RecordingControlSettings.h"
#include "services/models/UiSettings.h"
#include "services/models/VideoSettings.h"

#include <QJsonObject>
#include <QString>

namespace app {

// The recorder settings of the initial data; only read to check its shape.
struct RecorderSettings {
  AudioSettings audioSettings;
  VideoSettings videoSettings;
  RecordingControlSettings recordingControlSettings;
  UiSettings uiSettings;
  OtherSettings otherSettings;

  static RecorderSettings fromJson(const QJsonObject& json);
};

}  // namespace app

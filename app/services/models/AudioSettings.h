#pragma once

#include <QJsonObject>
#include <QString>

namespace app {

// Recorder audio sources; only read to check the shape of the initial data.
struct AudioSettings {
  bool browserAudio = false;
  bool microphoneAudio = false;
  bool systemAudio = false;

  static AudioSettings fromJson(const QJsonObject& json);
};

}  // namespace app

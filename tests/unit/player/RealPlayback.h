#pragma once

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>

#include <string>

namespace playertest {

// Why real playback cannot run here (no media back end, no audio sink);
// empty where it can.
inline std::string missingPlayback() {
  QMediaPlayer probe;
  if (!probe.isAvailable()) return "no media back end (" + qgetenv("QT_MEDIA_BACKEND").toStdString() + ")";
  if (QMediaDevices::audioOutputs().isEmpty()) return "no audio sink";
  return {};
}

}  // namespace playertest

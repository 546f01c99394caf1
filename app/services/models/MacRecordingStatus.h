#pragma once

#include <QVariantMap>

namespace app {

// The recorder's status answer.
struct MacRecordingStatus {
  bool isRecording = false;
  bool isPaused = false;
  qint64 duration = 0;  // whole seconds
  bool includeSystemAudio = false;
  bool includeMicrophone = false;
  bool isPostProcessing = false;
  double postProcessingProgress = 0.0;

  // A missing or null key takes its default; a value of another type raises
  // std::invalid_argument. Any number serves for the two numeric fields.
  static MacRecordingStatus fromMap(const QVariantMap& map);

  friend bool operator==(const MacRecordingStatus&, const MacRecordingStatus&) = default;
};

}  // namespace app

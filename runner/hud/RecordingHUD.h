#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace runner {

enum class RecordingType { dictation, screenRecording, audioRecording };

// The floating panel of one recording. Only its identity exists so far; the
// panel itself comes with the HUD windows. Thread: main thread.
class RecordingHUD {
 public:
  RecordingHUD(RecordingType type, std::function<void()> onClose)
      : type(type), onClose(std::move(onClose)) {}

  RecordingType type;
  std::function<void()> onClose;
  bool isProcessing = false;
  std::optional<QString> trackingFileId;
};

}  // namespace runner

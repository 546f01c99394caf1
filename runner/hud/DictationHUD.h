#pragma once

#include <QString>

namespace runner {

// The floating dictation panel; one for the process. Thread: main thread.
class DictationHUD {
 public:
  virtual ~DictationHUD() = default;

  // Resets the panel and shows it at the top right, lower when
  // `offsetForRecording` (a recording panel is up there).
  virtual void showHUD(bool offsetForRecording) = 0;
  virtual void hideHUD() = 0;
  virtual void updateProcessingState(bool isProcessing) = 0;
  virtual void updateTranscriptionText(const QString& text) = 0;
  // For the log lines.
  virtual QString description() const = 0;
};

}  // namespace runner

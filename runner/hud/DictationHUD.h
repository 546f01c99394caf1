#pragma once

#include <QString>

#include <functional>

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

  // Run when the user asks the panel to stop the dictation (its stop
  // control, Escape, a close request); the panel itself stays as it is.
  std::function<void()> onStop;
};

}  // namespace runner

#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace runner {

enum class RecordingType { dictation, screenRecording, audioRecording };

// The floating panel of one screen or audio-only recording. Made hidden;
// the main window drives it. Thread: main thread.
class RecordingHUD {
 public:
  virtual ~RecordingHUD() = default;

  virtual RecordingType type() const = 0;
  // True from showUploadProgress() to hideUploadProgress().
  virtual bool isProcessing() const = 0;

  // Shows the panel with a clock counting from `recordingStartTimeMs`
  // (milliseconds since 1970), or from now when none is given.
  virtual void show(std::optional<qint64> recordingStartTimeMs) = 0;
  // Stops the clock and hides the panel; does not run onClose.
  virtual void hide() = 0;
  virtual void updateRecordingState(bool recording) = 0;
  virtual void showUploadProgress() = 0;
  virtual void hideUploadProgress() = 0;
  // Ends the upload display and hides the panel shortly after, without onClose.
  virtual void completeUpload() = 0;
  // The recording's own files being finished after its stop (an audio
  // mixdown), 0.0 .. 1.0.
  virtual void showFinishingProgress(double /*fraction*/) {}
  // Asked instead of hide() when the owner lets the panel go: true when the
  // panel shows its upload's end (or waits a moment for it) and hides itself
  // afterwards; the owner keeps it alive until then.
  virtual bool finishOnItsOwn() { return false; }

  // Run after the panel's own close hid it (not after hide()).
  std::function<void()> onClose;
  // Run when the user asks to stop the recording (the stop control, or the
  // close control once confirmed); the panel itself stays as it is.
  std::function<void()> onStop;
  // The native upload whose notifications the panel displays.
  std::optional<QString> trackingFileId;
};

}  // namespace runner

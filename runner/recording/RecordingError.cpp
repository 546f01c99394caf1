/*
 * Turns a failed start, stop or live upload into the one text shown for it. Most kinds map to a
 * fixed sentence, while those that wrap a lower-level failure append or return `underlying`.
 */
#include "runner/recording/RecordingError.h"

namespace runner {

// The text never includes `details`, so a caller that needs what is on disk or which copy was kept
// has to read that field itself.
QString RecordingError::description() const {
  switch (kind) {
    case Kind::alreadyRecording:
      return QStringLiteral("Recording is already in progress");
    case Kind::notRecording:
      return QStringLiteral("No active recording");
    case Kind::noDisplayFound:
      return QStringLiteral("No display found for recording");
    case Kind::audioSetupFailed:
      return QStringLiteral("Failed to setup audio recording");
    case Kind::fileCreationFailed:
      return QStringLiteral("Failed to create recording file");
    case Kind::microphonePermissionDenied:
      return QStringLiteral(
          "Microphone permission is required for recording. Please grant permission in System Settings → Privacy & "
          "Security → Microphone");
    case Kind::audioCapturePermissionDenied:
      return QStringLiteral(
          "Audio capture permission is required for system audio recording. Please grant permission when prompted or "
          "in System Settings → Privacy & Security → Microphone");
    case Kind::screenCaptureNotSupported:
      return QStringLiteral("Screen capture needs an X11 display, and this session offers none to capture.");
    case Kind::noContentSelected:
      return QStringLiteral("No window or display selected for screen recording");
    case Kind::invalidRecordingMode:
      return QStringLiteral("Invalid recording mode specified");
    // `underlying` ends the sentence here, so whoever builds this kind must fill it, or the text
    // stops after the colon.
    case Kind::recordingFileFailed:
      return QStringLiteral("Failed to write recording file: ") + underlying;
    case Kind::localCopyFailed:
      return QStringLiteral("The recording was uploaded, but its local file could not be written: ") + underlying;
    case Kind::screenCaptureFailed:
      return QStringLiteral("Screen capture could not start on this display: ") + underlying;
    case Kind::underlying:
      return underlying;
  }
  // Reached only when `kind` holds a value outside the enumerators. With no default label, a
  // compiler can still warn when a new kind lacks its case.
  return underlying;
}

// The backup sentence appears only when a path is set; without one the text ends with the upload's
// failure.
QString ChunkUploadError::description() const {
  QString text = QStringLiteral("Chunked upload failed: ") + underlying;
  if (localBackupPath) text += QStringLiteral(". Local backup available at ") + *localBackupPath;
  return text;
}

}  // namespace runner

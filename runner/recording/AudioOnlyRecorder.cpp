/*
 * Turns the reason of a failed start or stop into one text, choosing the sentence by kind and
 * adding the cause or the kept file's path.
 */
#include "runner/recording/AudioOnlyRecorder.h"

namespace runner {

QString AudioOnlyRecorderError::description() const {
  switch (kind) {
    case Kind::alreadyRecording:
      return QStringLiteral("Audio recording is already in progress");
    case Kind::notRecording:
      return QStringLiteral("No active audio recording");
    case Kind::noDisplayFound:
      return QStringLiteral("No display found for audio capture");
    case Kind::fileCreationFailed:
      return underlying.isEmpty() ? QStringLiteral("Failed to create audio recording file")
                                  : QStringLiteral("Failed to create audio recording file: ") + underlying;
    case Kind::screenCaptureNotSupported:
      return QStringLiteral("Screen capture is not supported for audio recording");
    case Kind::postProcessingFailed: {
      // The unmixed recording is kept; say where.
      QString text = QStringLiteral("Failed to process multi-track audio recording");
      // With localPath "/r/a.m4a" the text ends in ". Local backup available at /r/a.m4a"; without
      // one the sentence stands alone.
      if (localPath) text += QStringLiteral(". Local backup available at ") + *localPath;
      return text;
    }
    case Kind::microphone:
      // The microphone's own reason comes first; underlying is used when none was attached.
      return microphoneError ? microphoneError->description() : underlying;
    case Kind::captureFailed:
      return underlying;
    case Kind::chunkUpload: {
      QString text = QStringLiteral("Chunked upload failed: ") + underlying;
      if (localPath) text += QStringLiteral(". Local backup available at ") + *localPath;
      return text;
    }
  }
  // Each listed kind returns above, so only a value outside the enum gets here.
  return underlying;
}

}  // namespace runner

/*
 * Gives the text for each way the microphone can fail to start. Only inputCreationFailed adds the
 * underlying reason to its text; the other kinds return a fixed sentence whatever that field
 * holds.
 */
#include "runner/recording/AVCaptureMicError.h"

namespace runner {

QString AVCaptureMicError::description() const {
  switch (kind) {
    case Kind::inputCreationFailed:
      return QStringLiteral("Failed to create microphone input: ") + underlying;
    case Kind::permissionDenied:
      return QStringLiteral("Microphone permission is required. Please allow this app to use the microphone.");
    case Kind::noMicrophoneDevice:
      return QStringLiteral("No microphone device found on this computer.");
    case Kind::cannotAddInput:
      return QStringLiteral("Cannot add microphone input to capture session.");
    case Kind::cannotAddOutput:
      return QStringLiteral("Cannot add audio output to capture session.");
  }
  return {};
}

}  // namespace runner

/*
 * Maps each recording mode to its label, recorder value, file extension and text form, without any
 * state. The switches have no default branch, so a compiler can warn when a new mode is left out.
 * In each of them screenWithAudio breaks out to the final return, which also catches a value
 * outside the enum.
 */
#include "services/models/MacRecordingMode.h"

namespace app {

QString label(MacRecordingMode mode) {
  switch (mode) {
    case MacRecordingMode::audioOnly: return QStringLiteral("Audio Only");
    case MacRecordingMode::screenOnly: return QStringLiteral("Screen Only");
    case MacRecordingMode::screenWithAudio: break;
  }
  return QStringLiteral("Screen Recording");
}

QString recorderValue(MacRecordingMode mode) {
  switch (mode) {
    case MacRecordingMode::audioOnly: return QStringLiteral("audio_only");
    case MacRecordingMode::screenOnly: return QStringLiteral("screen_only");
    case MacRecordingMode::screenWithAudio: break;
  }
  return QStringLiteral("screen_with_audio");
}

QString outputExtension(MacRecordingMode mode) {
  // No switch here, so a mode added to the enum gets mp4 without a compiler warning.
  return mode == MacRecordingMode::audioOnly ? QStringLiteral("m4a") : QStringLiteral("mp4");
}

bool usesScreenVariant(MacRecordingMode mode) { return mode == MacRecordingMode::screenWithAudio; }

QString textForm(MacRecordingMode mode) {
  switch (mode) {
    case MacRecordingMode::audioOnly: return QStringLiteral("MacRecordingMode.audioOnly");
    case MacRecordingMode::screenOnly: return QStringLiteral("MacRecordingMode.screenOnly");
    case MacRecordingMode::screenWithAudio: break;
  }
  return QStringLiteral("MacRecordingMode.screenWithAudio");
}

}  // namespace app

#pragma once

#include <QString>

namespace runner {

// Why the microphone could not start.
struct AVCaptureMicError {
  enum class Kind { inputCreationFailed, permissionDenied, noMicrophoneDevice, cannotAddInput, cannotAddOutput };
  Kind kind;
  QString underlying;  // inputCreationFailed: the sound server's reason

  QString description() const;
};

}  // namespace runner

#pragma once

#include "services/AppException.h"

#include <QString>

#include <optional>

namespace app {

// Another application holds the microphone.
class MicrophoneInUseException : public AppException {
 public:
  static constexpr const char* kText = "Microphone is already in use by another application";
  // The audio session's insufficient-priority error, as the runner may send it.
  static constexpr const char* kInsufficientPriorityCode = "561017449";

  MicrophoneInUseException() : AppException(QString::fromLatin1(kText)) {}

  // Whether a runner's error answer says the microphone is taken.
  static bool isPlatformMicInUse(const QString& code, const std::optional<QString>& message) {
    return code == QLatin1String("mic_in_use") || code == QLatin1String(kInsufficientPriorityCode) ||
           message.value_or(QString()).toLower().contains(QLatin1String("already in use"));
  }
};

}  // namespace app

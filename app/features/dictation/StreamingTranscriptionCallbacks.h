#pragma once

#include <QString>

#include <functional>

namespace app {

// How a streaming transcription reports: every new partial transcript, then
// exactly one of the final text (empty when nothing usable was said) or a
// failure message.
struct StreamingTranscriptionCallbacks {
  std::function<void(const QString& text)> onPartialTranscript;
  std::function<void(const QString& text)> onComplete;
  std::function<void(const QString& message)> onError;
};

}  // namespace app

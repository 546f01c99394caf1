#pragma once

#include "runner/dictation/NativeDictationAudioCapture.h"

#include "engine/EventSink.h"

namespace runner {

// Hands the app's listen to the dictation capture, which pushes its chunks
// into the sink; after a cancel they are dropped. Thread: main thread.
class NativeDictationAudioStreamHandler : public engine::StreamHandler {
 public:
  explicit NativeDictationAudioStreamHandler(std::shared_ptr<NativeDictationAudioCapture> capture)
      : capture_(std::move(capture)) {}

  std::optional<engine::StreamError> onListen(const QVariant& arguments, std::unique_ptr<engine::EventSink> sink) override;
  std::optional<engine::StreamError> onCancel(const QVariant& arguments) override;

 private:
  std::shared_ptr<NativeDictationAudioCapture> capture_;
};

}  // namespace runner

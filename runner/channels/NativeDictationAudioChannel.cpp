#include "runner/channels/NativeDictationAudioChannel.h"

#include "runner/dictation/NativeDictationAudioCapture.h"

#include "engine/ChannelNames.h"

namespace runner {

namespace {

using Operation = std::optional<DictationCaptureError> (NativeDictationAudioCapture::*)();

}  // namespace

NativeDictationAudioChannel::NativeDictationAudioChannel(const engine::BinaryMessenger::Endpoint& messenger,
                                                         NativeDictationAudioCapture& capture)
    : MethodChannelHandler(messenger, engine::channels::kNativeDictationAudio,
                           QStringLiteral("🎤 Native dictation audio method called: ")),
      capture_(capture) {
  // An operation that can fail answers its own code, the failure's description after the prefix.
  const auto failing = [this](const char* method, Operation operation, const char* code, const char* prefix) {
    addMethod(QString::fromLatin1(method), [this, operation, code, prefix](const engine::MethodCall&,
                                                                         const engine::MethodResult& result) {
      if (const auto failure = (capture_.*operation)()) {
        result.error(QString::fromLatin1(code), QString::fromLatin1(prefix) + failure->description);
        return;
      }
      result.success();
    });
  };
  failing("startCapture", &NativeDictationAudioCapture::startCapture, "START_CAPTURE_FAILED",
          "Failed to start native audio capture: ");
  failing("pauseCapture", &NativeDictationAudioCapture::pauseCapture, "PAUSE_CAPTURE_FAILED",
          "Failed to pause native audio capture: ");
  failing("resumeCapture", &NativeDictationAudioCapture::resumeCapture, "RESUME_CAPTURE_FAILED",
          "Failed to resume native audio capture: ");
  addMethod(QStringLiteral("stopCapture"), [this](const engine::MethodCall&, const engine::MethodResult& result) {
    capture_.stopCapture();
    result.success();
  });
  addMethod(QStringLiteral("isCapturing"), [this](const engine::MethodCall&, const engine::MethodResult& result) {
    result.success(capture_.isCapturing());
  });
}

}  // namespace runner

/*
 * Turns the app's dictation capture calls into operations on one NativeDictationAudioCapture and
 * maps their outcome to an answer. Starting is a coroutine and may answer later; the other calls
 * answer before they return. An empty optional from the capture means success, and a filled one
 * carries the description sent to the app.
 */
#include "runner/channels/NativeDictationAudioChannel.h"

#include "runner/dictation/NativeDictationAudioCapture.h"

#include "engine/ChannelNames.h"

namespace runner {

namespace {

// The result is taken by value because the coroutine may outlive the handler call that passed it
// in. The capture is only a reference and must live until the start has finished.
QCoro::Task<> startCapture(NativeDictationAudioCapture& capture, engine::MethodResult result) {
  if (const auto failure = co_await capture.startCaptureChecked()) {
    result.error(QStringLiteral("START_CAPTURE_FAILED"), QStringLiteral("Failed to start native audio capture: ") +
                                                             failure->description);
    co_return;
  }
  result.success();
}

}  // namespace

NativeDictationAudioChannel::NativeDictationAudioChannel(const engine::BinaryMessenger::Endpoint& messenger,
                                                         NativeDictationAudioCapture& capture)
    : MethodChannelHandler(messenger, engine::channels::kNativeDictationAudio,
                           QStringLiteral("🎤 Native dictation audio method called: ")),
      capture_(capture) {
  addMethod(QStringLiteral("startCapture"), [this](const engine::MethodCall&, const engine::MethodResult& result) {
    // Dropping the task does not cancel it: a QCoro coroutine runs on by itself and answers when
    // the start ends, so other calls may be handled in between.
    [[maybe_unused]] auto starting = startCapture(capture_, result);
  });
  addFailing("pauseCapture", &NativeDictationAudioCapture::pauseCapture, "PAUSE_CAPTURE_FAILED",
             "Failed to pause native audio capture: ");
  addFailing("resumeCapture", &NativeDictationAudioCapture::resumeCapture, "RESUME_CAPTURE_FAILED",
             "Failed to resume native audio capture: ");
  addMethod(QStringLiteral("stopCapture"), [this](const engine::MethodCall&, const engine::MethodResult& result) {
    capture_.stopCapture();
    result.success();
  });
  addMethod(QStringLiteral("isCapturing"), [this](const engine::MethodCall&, const engine::MethodResult& result) {
    result.success(capture_.isCapturing());
  });
}

// An operation that can fail answers its own code, the failure's description after the prefix.
void NativeDictationAudioChannel::addFailing(const char* method, Operation operation, const char* code,
                                             const char* prefix) {
  // The handler copies this pointer and the two strings, and so needs neither the channel object
  // nor the caller's text.
  NativeDictationAudioCapture* capture = &capture_;
  const QString errorCode = QString::fromLatin1(code);
  const QString errorPrefix = QString::fromLatin1(prefix);
  addMethod(QString::fromLatin1(method), [capture, operation, errorCode, errorPrefix](const engine::MethodCall&,
                                                                                   const engine::MethodResult& result) {
    if (const auto failure = (capture->*operation)()) {
      // A failed pause described as "busy" answers PAUSE_CAPTURE_FAILED with "Failed to pause
      // native audio capture: busy".
      result.error(errorCode, errorPrefix + failure->description);
      return;
    }
    result.success();
  });
}

}  // namespace runner
